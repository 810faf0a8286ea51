/*
 * Carries the command and the plan's assets folder into the live demo's settings; size is set only
 * when --size was given, so the default 1280x720 never passes for a request.
 */
#include "cli/liveDemoSettings.h"

LiveDemoSettings liveDemoSettings(const CommandLine& command, const RunPlan& plan)
{
    LiveDemoSettings settings;
    settings.windowed = command.windowed;
    if (command.sizeGiven)
        settings.size = ScreenSizeRequest{command.desktopSize, static_cast<unsigned>(command.width),
                                          static_cast<unsigned>(command.height)};
    settings.steady = command.steady;
    settings.fromSeconds = command.fromSeconds.value_or(0.0);
    settings.assetsDirectory = plan.assetsDirectory;
    return settings;
}
