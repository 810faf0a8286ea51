#pragma once

#include <SFML/Window/VideoMode.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// What --size asks of the display: width x height, or the desktop's own mode.
struct ScreenSizeRequest
{
    bool desktop = false;
    unsigned width = 0;
    unsigned height = 0;
};

// The window's size or the full-screen mode for a request, at 32 bits per pixel, or the one line
// (in `refusal`) saying why the display cannot take it. Full screen takes only a mode the display
// lists; a window must fit on the desktop.
std::optional<sf::VideoMode> chooseVideoMode(const ScreenSizeRequest& request, bool windowed,
                                             const sf::VideoMode& desktop,
                                             const std::vector<sf::VideoMode>& fullscreenModes,
                                             std::string& refusal);

// chooseVideoMode with the display's own desktop mode and full-screen modes, writing a refusal
// on `err`. The display must be usable (checkDisplay). Without a request: 1280 x 720, asking
// nothing of the display, as ever; the window library makes the best of a mode it lacks.
std::optional<sf::VideoMode> videoModeForDisplay(const std::optional<ScreenSizeRequest>& request,
                                                 bool windowed, std::ostream& err);
