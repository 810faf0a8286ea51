#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

// Where execvp would find the program `name`: the first executable regular file of that name in
// the directories of $PATH, in order; an empty entry means the current directory (the result then
// starts with "./"). A name holding a slash is not searched for, only checked. Without $PATH the
// C library's default search path is used, as execvp does.
std::optional<std::filesystem::path> findProgramOnPath(const std::string& name);

// The same search over an explicit list of directories separated by colons.
std::optional<std::filesystem::path> findProgramOnSearchPath(const std::string& name,
                                                             const std::string& searchPath);

// The line that tells the user how to get the first of Debian's ffmpeg programs ("ffmpeg",
// "ffprobe") missing from PATH; nullopt when every one is there.
std::optional<std::string> missingFfmpegProgram(std::initializer_list<const char*> programs);
