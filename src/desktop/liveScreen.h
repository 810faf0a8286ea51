#pragma once

#include "demo/demoStartUp.h"
#include "demo/pictureViewport.h"
#include "desktop/demoWindow.h"
#include "desktop/liveDemo.h"
#include "desktop/liveTimeline.h"
#include "desktop/screenSize.h"
#include "render/shaderProgram.h"

#include <SFML/System/Vector2.hpp>
#include <SFML/Window/VideoMode.hpp>

#include <iostream>
#include <memory>
#include <optional>
#include <utility>

// What a live run on a desktop draws with, made in this order: the window open in the screen
// mode asked for (by openLiveScreen), the renderer started with the picture in its 16:9 place
// (black bars on a screen of other proportions), and the timeline at the moment the run starts
// from. Destroyed in reverse: the timeline, the shader program, then the window. `Window` is the
// platform's kind of sf::Window.
template <class Window> struct LiveScreen
{
    LiveScreen(const LiveDemoSettings& settings, std::unique_ptr<Window> opened,
               const sf::Vector2u& size)
        : openedWindow(std::move(opened)), window(*openedWindow), size(size),
          shaders(startDemoRenderer(settings.assetsDirectory, fitPicture(size.x, size.y))),
          timeline(settings.steady, settings.fromSeconds)
    {}

    // Opened, and its GL found new enough, before the screen is made; goes last.
    const std::unique_ptr<Window> openedWindow;
    Window& window;
    const sf::Vector2u size;
    std::unique_ptr<ShaderProgram> shaders;
    // A late start finds the state a 60 Hz display would have reached, camera uploaded.
    LiveTimeline timeline;
};

// The live run's screen, or nothing (after one line on standard error) when the display cannot
// take the size asked for, or its GL is too old for the demo: then the window closes again with
// nothing drawn.
template <class Window>
std::unique_ptr<LiveScreen<Window>> openLiveScreen(const LiveDemoSettings& settings)
{
    const std::optional<sf::VideoMode> mode =
        videoModeForDisplay(settings.size, settings.windowed, std::cerr);
    if (!mode)
        return nullptr;
    auto window = std::make_unique<Window>();
    if (!openDemoWindow(*window, settings.windowed, *mode, std::cerr))
        return nullptr;
    return std::make_unique<LiveScreen<Window>>(settings, std::move(window),
                                                sf::Vector2u{mode->width, mode->height});
}
