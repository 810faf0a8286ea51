// Kaleidor on Windows: the live demo. Captures and joins of pieces are the Linux build's.
#include "cli/commandLine.h"
#include "cli/runPlan.h"
#include "windows/missingAssets.h"
#include "windows/windowsDemo.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

bool refusedOnWindows(const CommandLine& command)
{
    if (command.mode == CommandLine::Mode::demo)
        return false;
    std::cerr << "kaleidor: "
              << (command.mode == CommandLine::Mode::capture ? "--capture" : "--join")
              << " needs the Linux build: on Windows Kaleidor plays live only" << std::endl;
    return true;
}

} // namespace

int main(int argumentCount, char** arguments)
{
    const std::vector<std::string> words(arguments + 1, arguments + argumentCount);
    const ParsedCommandLine parsed = parseCommandLine(words, std::cout, std::cerr);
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

    LiveDemoSettings settings;
    settings.windowed = command.windowed;
    if (command.sizeGiven)
        settings.size = ScreenSizeRequest{command.desktopSize, static_cast<unsigned>(command.width),
                                          static_cast<unsigned>(command.height)};
    settings.steady = command.steady;
    settings.fromSeconds = command.fromSeconds.value_or(0.0);
    settings.assetsDirectory = plan->assetsDirectory;
    return runWindowsDemo(settings);
}
