/*
 * Gathers what the command line asked for and what the plan worked out into the settings structs,
 * checking nothing again.
 */
#include "cli/captureAndJoinSettings.h"

CaptureSettings captureSettings(const CommandLine& command, const RunPlan& plan)
{
    CaptureSettings settings;
    settings.output = command.output;
    // The plan has checked the extension.
    settings.container = *containerForPath(command.output);
    settings.codec = plan.codec;
    settings.crf = command.crf;
    settings.level = plan.level;
    settings.width = command.width;
    settings.height = command.height;
    settings.frames = plan.frames;
    settings.assetsDirectory = plan.assetsDirectory;
    settings.soundtrackFrames = plan.soundtrackFrames;
    // parseCommandLine sets noAudio for a --piece as well, so the plan's soundtrackFrames is what
    // still lets a track through.
    if (plan.track && (!command.noAudio || plan.soundtrackFrames))
        settings.soundtrack = plan.trackPath;
    // Also true under --piece, for the same reason.
    settings.piece = command.noAudio;
    settings.jobs = command.jobs;
    settings.softwareGl = command.softwareGl;
    settings.quiet = command.quiet;
    settings.worker = command.worker;
    return settings;
}

JoinSettings joinSettings(const CommandLine& command, const RunPlan& plan)
{
    JoinSettings settings{command.output, command.pieces, std::nullopt};
    if (!command.noAudio)
        settings.soundtrack = plan.trackPath;
    return settings;
}
