/*
 * Builds the context request for the window; SFML may settle for the nearest settings available.
 */
#include "desktop/demoWindowSettings.h"

sf::ContextSettings demoContextSettings()
{
    sf::ContextSettings settings;
    settings.depthBits = 32;
    settings.stencilBits = 1;
    settings.antialiasingLevel = 4;
    settings.majorVersion = 3;
    settings.minorVersion = 3;
    return settings;
}
