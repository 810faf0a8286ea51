/*
 * Settles which video mode the window opens in, or words the line that says why it cannot.
 * videoModeForDisplay asks the display for its desktop mode and full-screen list and hands them to
 * chooseVideoMode, which queries nothing and decides from its arguments alone. The text helpers
 * serve its refusals.
 */
#include "desktop/screenSize.h"

#include "desktop/demoWindowSettings.h"

#include <algorithm>

namespace {

std::string sizeText(unsigned width, unsigned height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// Each size once, in the display's order (its best first), whatever the depths it lists.
std::string sizesText(const std::vector<sf::VideoMode>& modes)
{
    std::vector<std::string> sizes;
    for (const sf::VideoMode& mode : modes) {
        const std::string size = sizeText(mode.width, mode.height);
        // A display lists a size again for each colour depth. The search drops the repeats and
        // keeps first-seen order, which a sorted set would lose.
        if (std::find(sizes.begin(), sizes.end(), size) == sizes.end())
            sizes.push_back(size);
    }
    std::string text;
    for (const std::string& size : sizes)
        text += (text.empty() ? "" : ", ") + size;
    return text.empty() ? "none" : text;
}

} // namespace

std::optional<sf::VideoMode> chooseVideoMode(const ScreenSizeRequest& request, bool windowed,
                                             const sf::VideoMode& desktop,
                                             const std::vector<sf::VideoMode>& fullscreenModes,
                                             std::string& refusal)
{
    const unsigned bitsPerPixel = demoVideoMode.bitsPerPixel;
    // Only the desktop's width and height are taken, not its depth. The depth set here counts
    // below: sf::VideoMode compares width, height and depth, so a full-screen size listed only at
    // another depth is refused.
    const sf::VideoMode mode = request.desktop
                                   ? sf::VideoMode(desktop.width, desktop.height, bitsPerPixel)
                                   : sf::VideoMode(request.width, request.height, bitsPerPixel);
    const std::string size = sizeText(mode.width, mode.height);
    if (windowed) {
        // Both sides must fit, and an equal size does: on a 1920x1080 desktop, 1920x1080 passes
        // and 1280x1200 is refused.
        if (mode.width <= desktop.width && mode.height <= desktop.height)
            return mode;
        refusal = "kaleidor: a " + size + " window does not fit on the " +
                  sizeText(desktop.width, desktop.height) + " desktop";
        return std::nullopt;
    }
    // What sf::VideoMode::isValid asks; a mode not listed would be swapped for another one.
    if (std::find(fullscreenModes.begin(), fullscreenModes.end(), mode) != fullscreenModes.end())
        return mode;
    refusal = "kaleidor: the display has no " + size + " full-screen mode (it has " +
              sizesText(fullscreenModes) + ")";
    return std::nullopt;
}

std::optional<sf::VideoMode> videoModeForDisplay(const std::optional<ScreenSizeRequest>& request,
                                                 bool windowed, std::ostream& err)
{
    if (!request)
        return demoVideoMode;
    std::string refusal;
    const std::optional<sf::VideoMode> mode =
        chooseVideoMode(*request, windowed, sf::VideoMode::getDesktopMode(),
                        sf::VideoMode::getFullscreenModes(), refusal);
    if (!mode)
        err << refusal << std::endl;
    return mode;
}
