#include "desktop/workbench.h"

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
        seek(parts.playback.seconds() + action.seconds);
        break;
    case WorkbenchAction::Kind::seekTo:
        seek(action.seconds);
        break;
    case WorkbenchAction::Kind::stepFrames:
        if (parts.playback.paused())
            seek(static_cast<double>(parts.timeline.shownFrame() + action.frames) / displayRate);
        break;
    case WorkbenchAction::Kind::none:
        return;
    }
    title.showSoon();
}

void Workbench::togglePause()
{
    if (parts.playback.paused()) {
        parts.playback.resume();
        parts.timeline.release();
        if (parts.music)
            parts.music->play();
    } else {
        parts.playback.pause();
        parts.timeline.hold();
        if (parts.music)
            parts.music->pause();
    }
}

void Workbench::seek(double seconds)
{
    // Up to the last 60 Hz frame before the track's end: a seek never ends the run by itself.
    const double last = std::max(0.0, parts.trackLength.asSeconds() - 1.0 / displayRate);
    const double target = std::clamp(seconds, 0.0, last);
    parts.timeline.seek(target);
    parts.playback.jumpTo(target);
    // A paused music stays paused at its new place.
    if (parts.music)
        parts.music->setPlayingOffset(sf::seconds(static_cast<float>(target)));
}

void Workbench::reloadChangedShaders()
{
    if (shaderWatch.changed())
        reloadShaders(parts.shaders, parts.vertexPath, parts.fragmentPath, std::cout, std::cerr);
}

void Workbench::frameShown(sf::Window& window)
{
    title.frameDrawn(window, parts.playback.seconds(), parts.timeline.scene(),
                     parts.playback.paused());
}
