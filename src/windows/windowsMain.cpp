// Kaleidor on Windows: the live demo. Captures and joins of pieces are the Linux build's.
#include "cli/commandLine.h"
#include "cli/liveDemoSettings.h"
#include "cli/runPlan.h"
#include "windows/missingAssets.h"
#include "windows/standardStreams.h"
#include "windows/windowsDemo.h"

#include <iostream>

namespace {

// Prints the refusal itself, so the caller only has to return the exit code.
bool refusedOnWindows(const CommandLine& command)
{
    if (command.mode == CommandLine::Mode::demo)
        return false;
    std::cerr << "kaleidor: "
              << (command.mode == CommandLine::Mode::capture ? "--capture" : "--join")
              << " needs the Linux build: on Windows Kaleidor plays live only" << std::endl;
    return true;
}

// Goes through parsing, mode, plan and assets before the demo; the first stage that stops the run
// gives the exit code, so no window opens for a bad command or a lost asset.
int runProgram(int argumentCount, char** arguments)
{
    const ParsedCommandLine parsed = parseProgramArguments(argumentCount, arguments);
    if (!parsed.command)
        return parsed.exitCode;
    const CommandLine& command = *parsed.command;
    if (refusedOnWindows(command))
        return usageErrorExit;

    const std::optional<RunPlan> plan = planRun(command, std::cerr);
    if (!plan)
        return usageErrorExit;
    if (!allAssetsPresent(plan->assetsDirectory, std::cerr))
        return 1;

    return runWindowsDemo(liveDemoSettings(command, *plan));
}

} // namespace

int main(int argumentCount, char** arguments)
{
    // Built before anything can print, so parsing errors are caught as well. The run has returned
    // before finish is entered, so the demo's window is gone when a message box appears.
    StandardStreams streams;
    return streams.finish(runProgram(argumentCount, arguments));
}
