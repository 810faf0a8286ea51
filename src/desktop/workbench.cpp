/*
 * Carries out what the keys ask of a windowed run, moving the timeline and the soundtrack together
 * so that picture and music stay in step. Within a frame, reloadChangedShaders comes before
 * drawing and frameShown after it. Parts holds references, so the timeline, the soundtrack and the
 * shader pointer must outlive the workbench.
 */
#include "desktop/workbench.h"

#include "demo/assetLocation.h"
#include "demo/displayTimeline.h"
#include "desktop/shaderReload.h"
#include "desktop/workbenchKeys.h"

#include <algorithm>
#include <iostream>

Workbench::Workbench(const Parts& parts)
    : parts(parts), shaderWatch(parts.vertexPath, parts.fragmentPath)
{}

void Workbench::handleKey(const sf::Event::KeyEvent& key)
{
    const WorkbenchAction action = workbenchActionForKey(key);
    switch (action.kind) {
    case WorkbenchAction::Kind::togglePause:
        togglePause();
        break;
    case WorkbenchAction::Kind::seekBy:
        seek(parts.soundtrack.seconds() + action.seconds);
        break;
    case WorkbenchAction::Kind::seekTo:
        seek(action.seconds);
        break;
    case WorkbenchAction::Kind::stepFrames:
        // Steps count from the frame shown, not from the clock, so each lands on a whole frame:
        // from frame 600, one on is 601 / 60 = 10.017 s. While running, the key moves nothing.
        if (parts.soundtrack.paused())
            seek(static_cast<double>(parts.timeline.shownFrame() + action.frames) / displayRate);
        break;
    case WorkbenchAction::Kind::none:
        return;
    }
    title.showSoon();
}

void Workbench::togglePause()
{
    if (parts.soundtrack.paused()) {
        parts.soundtrack.resume();
        parts.timeline.release();
    } else {
        parts.soundtrack.pause();
        parts.timeline.hold();
    }
}

void Workbench::seek(double seconds)
{
    // Up to the last 60 Hz frame before the track's end: a seek never ends the run by itself.
    const double last = std::max(0.0, parts.soundtrack.lengthSeconds() - 1.0 / displayRate);
    // The max above keeps the upper bound from going below zero, which std::clamp requires: a
    // track of unknown length, zero, sends every seek to 0. A step back from frame 0 also ends at
    // 0.
    const double target = std::clamp(seconds, 0.0, last);
    parts.timeline.seek(target);
    parts.soundtrack.jumpTo(target);
}

void Workbench::reloadChangedShaders()
{
    // Asking empties the watch's queue, so several saves between two frames cost one rebuild.
    if (shaderWatch.changed())
        reloadShaders(parts.shaders, parts.vertexPath, parts.fragmentPath, std::cout, std::cerr);
}

void Workbench::frameShown(sf::Window& window)
{
    title.frameDrawn(window, parts.soundtrack.seconds(), parts.timeline.scene(),
                     parts.soundtrack.paused());
}

std::unique_ptr<Workbench> workbenchForRun(const LiveDemoSettings& settings, LiveTimeline& timeline,
                                           WorkbenchSoundtrack& soundtrack,
                                           std::unique_ptr<ShaderProgram>& shaders)
{
    if (!settings.windowed)
        return nullptr;
    return std::make_unique<Workbench>(Workbench::Parts{
        timeline, soundtrack, shaders, assetPath(settings.assetsDirectory, "vertex_shd.vert"),
        assetPath(settings.assetsDirectory, "frag_shd.frag")});
}

KeyHandler workbenchKeys(Workbench* workbench)
{
    if (workbench == nullptr)
        return {};
    // The handler keeps a plain pointer, so it must not be called once the workbench is gone.
    return [workbench](const sf::Event::KeyEvent& key) { workbench->handleKey(key); };
}
