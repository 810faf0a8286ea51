#pragma once

#include <string>
#include <vector>

// The file's bytes followed by one zero byte, so the text can go to glShaderSource without a
// length. Empty when the file cannot be opened, is empty, is not a regular file, or its size
// cannot be told; never blocks on a FIFO.
std::vector<char> readWholeFile(const std::string& path);
