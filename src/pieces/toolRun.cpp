/*
 * Runs a tool to its end and returns the lines of its standard output, or nothing with one line in
 * `error` when it cannot start or does not exit cleanly. The arguments begin with the program's
 * name, so they must not be empty.
 */
#include "pieces/toolRun.h"

#include "process/childProcess.h"

#include <mutex>

std::optional<std::vector<std::string>> runTool(const std::vector<std::string>& arguments,
                                                std::string& error)
{
    std::mutex linesMutex;
    std::vector<std::string> lines;
    ChildOptions options;
    options.pipeStdin = false;
    options.pipeStdout = true;
    options.onStdoutLine = [&](const std::string& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    };
    std::optional<ChildProcess> tool = ChildProcess::start(arguments, options, error);
    if (!tool)
        return std::nullopt;
    const int status = tool->wait();
    // Lines gathered before a failure are dropped, so callers get no partial output.
    if (!exitedCleanly(status)) {
        error = describeFailure(arguments.front(), status, tool->lastErrorLine(),
                                tool->killedForMemory());
        return std::nullopt;
    }
    return lines;
}
