#include "desktop/demoWindow.h"

#include "render/glEntryPoints.h"

#include <SFML/Window/Context.hpp>

void openDemoWindow(sf::Window& window, bool windowed, const sf::VideoMode& mode)
{
    const auto style = windowed ? sf::Style::Default : sf::Style::Fullscreen;
    window.create(mode, "Kaleidor", style, demoContextSettings());
    window.setVerticalSyncEnabled(true);
    // Hidden over the full-screen demo; a window on a desktop keeps the cursor it shares.
    window.setMouseCursorVisible(windowed);
    loadGlEntryPoints(sf::Context::getFunction);
}
