// Kaleidor: the command line chooses the live demo, a capture to a video, or a join of pieces.
#include "app/captureRun.h"
#include "cli/captureAndJoinSettings.h"
#include "cli/capturePlan.h"
#include "cli/captureWorkers.h"
#include "cli/commandLine.h"
#include "cli/liveDemoSettings.h"
#include "cli/runPlan.h"
#include "desktop/liveDemo.h"
#include "pieces/pieceJoin.h"

#include <iostream>

// Parsing comes first, then planning, and either can end the run: parsing with the exit code it
// chose, planning with the usage error's. The mode then picks one runner, whose result is the
// process's exit code.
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
    case CommandLine::Mode::capture: {
        CaptureSettings settings = captureSettings(command, *plan);
        // Printed before the workers are sized, and nothing is captured.
        if (command.plan) {
            printCapturePlan(settings, std::cout);
            return 0;
        }
        // Has to precede runCapture, which takes the settings as const and reads the job count and
        // memoryShort from them.
        sizeCaptureWorkers(settings, std::cerr);
        return runCapture(settings);
    }
    case CommandLine::Mode::join:
        return runJoin(joinSettings(command, *plan));
    case CommandLine::Mode::demo:
        break;
    }
    return runLiveDemo(liveDemoSettings(command, *plan));
}
