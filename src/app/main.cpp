// Kaleidor: the command line chooses the live demo, a capture to a video, or a join of pieces.
#include "app/captureRun.h"
#include "cli/captureAndJoinSettings.h"
#include "cli/capturePlan.h"
#include "cli/commandLine.h"
#include "cli/liveDemoSettings.h"
#include "cli/runPlan.h"
#include "desktop/liveDemo.h"
#include "pieces/pieceJoin.h"

#include <iostream>

int main(int argumentCount, char** arguments)
{
    const ParsedCommandLine parsed = parseProgramArguments(argumentCount, arguments);
    if (!parsed.command)
        return parsed.exitCode;
    const CommandLine& command = *parsed.command;

    const std::optional<RunPlan> plan = planRun(command, std::cerr);
    if (!plan)
        return usageErrorExit;

    switch (command.mode) {
    case CommandLine::Mode::capture:
        if (command.plan) {
            printCapturePlan(captureSettings(command, *plan), std::cout);
            return 0;
        }
        return runCapture(captureSettings(command, *plan));
    case CommandLine::Mode::join:
        return runJoin(joinSettings(command, *plan));
    case CommandLine::Mode::demo:
        break;
    }
    return runLiveDemo(liveDemoSettings(command, *plan));
}
