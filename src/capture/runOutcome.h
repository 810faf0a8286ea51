#pragma once

#include <string>

// How a capture or a join ends when it does not succeed: one line on standard error, and the
// exit code that goes with it.

// The exit code of a usage error: a bad option or value, found before anything runs, or found
// only now (an extension, a size the GL cannot take).
constexpr int usageErrorExit = 2;

// The exit code of a capture's worker whose encoder died of a signal it did not send (the
// kernel's out-of-memory killer, a kill from outside), which the capture renders again as it
// does the piece of a worker killed; an encoder failing on its own is a failure like any other.
constexpr int encoderKilledExit = 3;

// "kaleidor: <line>"; returns 1.
int reportFailure(const std::string& line);

// "kaleidor: interrupted by SIGINT; nothing was written"; returns 128 + the signal.
int reportInterrupted(int signal);
