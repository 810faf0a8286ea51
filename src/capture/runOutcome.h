#pragma once

#include <string>

// How a capture or a join ends when it does not succeed: one line on standard error, and the
// exit code that goes with it.

// The exit code of a usage error: a bad option or value, found before anything runs, or found
// only now (an extension, a size the GL cannot take).
constexpr int usageErrorExit = 2;

// "kaleidor: <line>"; returns 1.
int reportFailure(const std::string& line);

// "kaleidor: interrupted by SIGINT; nothing was written"; returns 128 + the signal.
int reportInterrupted(int signal);
