#pragma once

#include <optional>
#include <string>
#include <vector>

// Runs a tool of ffmpeg's to its end; its standard output lines, or the reason it failed.
std::optional<std::vector<std::string>> runTool(const std::vector<std::string>& arguments,
                                                std::string& error);
