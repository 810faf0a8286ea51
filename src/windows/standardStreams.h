#pragma once

#include <sstream>
#include <streambuf>

// Where kaleidor.exe's lines go. It is built for the GUI subsystem, so that a double-click opens
// no console window beside the demo; it then has no console of its own. Streams redirected to a
// file or a pipe keep going there. The others are attached to the console of the program that
// started it (cmd, PowerShell), so that the frame rate, --help, --version and the errors appear
// there. With no console at all, the error lines are kept, and a run that fails shows them in a
// message box: a party machine's user would otherwise see nothing.
class StandardStreams
{
public:
    StandardStreams();
    ~StandardStreams();
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    // After a failed run (a non-zero exit code) whose errors had nowhere to go, shows them in a
    // message box until it is dismissed. Returns the exit code as it is.
    int finish(int exitCode);

private:
    std::stringbuf keptErrors;
    std::streambuf* errorBuffer = nullptr; // std::cerr's own, while the errors are kept
};
