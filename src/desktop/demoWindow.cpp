#include "desktop/demoWindow.h"

#include "render/glEntryPoints.h"
#include "render/glVersionCheck.h"

#include <SFML/Window/Context.hpp>

#include <ostream>
#include <string>

namespace {

// The window made with `context`, its context current and the entry points loaded; what the
// context lacks for the demo, or empty.
std::string createDemoWindow(sf::Window& window, bool windowed, const sf::VideoMode& mode,
                             const sf::ContextSettings& context)
{
    const auto style = windowed ? sf::Style::Default : sf::Style::Fullscreen;
    window.create(mode, "Kaleidor", style, context);
    window.setVerticalSyncEnabled(true);
    // Hidden over the full-screen demo; a window on a desktop keeps the cursor it shares.
    window.setMouseCursorVisible(windowed);
    loadGlEntryPoints(sf::Context::getFunction);
    return glContextShortfall();
}

} // namespace

bool openDemoWindow(sf::Window& window, bool windowed, const sf::VideoMode& mode,
                    std::ostream& errors)
{
    sf::ContextSettings context = demoContextSettings();
    std::string shortfall = createDemoWindow(window, windowed, mode, context);
    // Some drivers give less in the compatibility profile than in the core one (Mesa's llvmpipe
    // of Debian 11: OpenGL 3.1 against 4.5), and the demo draws with nothing the core profile
    // lacks: a context too old is asked for again as a core one. (Such a window gets no first
    // Resized event on X11: the live demo handles its size itself.)
    if (!shortfall.empty() &&
        (window.getSettings().attributeFlags & sf::ContextSettings::Core) == 0) {
        context.attributeFlags = sf::ContextSettings::Core;
        shortfall = createDemoWindow(window, windowed, mode, context);
    }
    if (shortfall.empty())
        return true;
    errors << "kaleidor: " << shortfall << std::endl;
    return false;
}
