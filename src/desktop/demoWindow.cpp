#include "desktop/demoWindow.h"

#include "render/glEntryPoints.h"
#include "render/glVersionCheck.h"

#include <SFML/Window/Context.hpp>

#include <ostream>

bool openDemoWindow(sf::Window& window, bool windowed, const sf::VideoMode& mode,
                    std::ostream& errors)
{
    const auto style = windowed ? sf::Style::Default : sf::Style::Fullscreen;
    window.create(mode, "Kaleidor", style, demoContextSettings());
    window.setVerticalSyncEnabled(true);
    // Hidden over the full-screen demo; a window on a desktop keeps the cursor it shares.
    window.setMouseCursorVisible(windowed);
    loadGlEntryPoints(sf::Context::getFunction);
    const std::string shortfall = glContextShortfall();
    if (shortfall.empty())
        return true;
    errors << "kaleidor: " << shortfall << std::endl;
    return false;
}
