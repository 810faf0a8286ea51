#pragma once

#include <string>

// Whether a loader may hand this path to the library that opens it: the path is missing (the
// library then says so in its own words) or a regular file. Anything else is refused first: a
// FIFO makes fopen wait for a writer for ever, and a directory can keep a decoder's probe retrying.
bool isMissingOrRegularFile(const std::string& path);
