#pragma once

#include "capture/atomicOutput.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The hidden folder beside a capture's or a join's output that holds its pieces and the join's
// work while they are made, such as ".demo.mp4.3fa9c1.pieces". It is removed however the
// capture ends, except when the capture itself is killed: so the folder records who made it
// (the process, its start time, the host and the output's name), and the next capture or join
// of that output on that host removes it.

// The folder, with its record; nothing, with one line in `error`, when it cannot be made.
std::optional<TemporaryFolder> makePiecesFolder(const std::filesystem::path& output,
                                                std::string& error);

// Removes the pieces folders of `output` left by a process that is gone from this host, and
// returns a line for each, such as "removed .demo.mp4.3fa9c1.pieces, left by process 4242,
// which is gone". A folder of a process still running, of another host or of another user, or
// with no record, is left alone.
std::vector<std::string> removeStalePiecesFolders(const std::filesystem::path& output);

// The same, with each line on standard error, as "kaleidor: removed ...".
void reportStalePiecesFoldersRemoved(const std::filesystem::path& output);
