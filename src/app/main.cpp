// Kaleidor: the command line chooses the live demo, a capture to a video, or a join of pieces.
#include "app/captureRun.h"
#include "cli/commandLine.h"
#include "cli/runPlan.h"
#include "desktop/liveDemo.h"
#include "pieces/pieceJoin.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argumentCount, char** arguments)
{
    const std::vector<std::string> words(arguments + 1, arguments + argumentCount);
    const ParsedCommandLine parsed = parseCommandLine(words, std::cout, std::cerr);
    if (!parsed.command)
        return parsed.exitCode;
    const CommandLine& command = *parsed.command;

    const std::optional<RunPlan> plan = planRun(command, std::cerr);
    if (!plan)
        return usageErrorExit;

    switch (command.mode) {
    case CommandLine::Mode::capture:
        return runCapture(command, *plan);
    case CommandLine::Mode::join:
        return runJoin(command, *plan);
    case CommandLine::Mode::demo:
        break;
    }
    LiveDemoSettings settings;
    settings.windowed = command.windowed;
    if (command.sizeGiven)
        settings.size = ScreenSizeRequest{command.desktopSize, static_cast<unsigned>(command.width),
                                          static_cast<unsigned>(command.height)};
    settings.steady = command.steady;
    settings.fromSeconds = command.fromSeconds.value_or(0.0);
    settings.assetsDirectory = plan->assetsDirectory;
    return runLiveDemo(settings);
}
