/*
 * Translates a key press into a WorkbenchAction and changes nothing itself; the caller carries the
 * action out. The helpers fill the one value their kind uses and leave the other at zero.
 */
#include "desktop/workbenchKeys.h"

namespace {

WorkbenchAction seekBy(double seconds)
{
    return {WorkbenchAction::Kind::seekBy, seconds, 0};
}

WorkbenchAction seekTo(double seconds)
{
    return {WorkbenchAction::Kind::seekTo, seconds, 0};
}

WorkbenchAction stepFrames(int frames)
{
    return {WorkbenchAction::Kind::stepFrames, 0.0, frames};
}

} // namespace

WorkbenchAction workbenchActionForKey(const sf::Event::KeyEvent& key)
{
    const double stride = key.shift ? 10.0 : 1.0;
    switch (key.code) {
    case sf::Keyboard::Space:
        return {WorkbenchAction::Kind::togglePause, 0.0, 0};
    case sf::Keyboard::Left:
        return seekBy(-stride);
    case sf::Keyboard::Right:
        return seekBy(stride);
    case sf::Keyboard::Comma:
        return stepFrames(-1);
    case sf::Keyboard::Period:
        return stepFrames(1);
    case sf::Keyboard::Home:
        return seekTo(0.0);
    // Digits are looked up after the switch, by SFML's consecutive key codes: 3 is Num1 + 2, so it
    // seeks to sceneStartSeconds[2], 40 s.
    default:
        break;
    }
    // The digits above the letters and those of the keypad alike.
    for (int scene = 0; scene < 6; ++scene)
        if (key.code == sf::Keyboard::Num1 + scene || key.code == sf::Keyboard::Numpad1 + scene)
            return seekTo(sceneStartSeconds[scene]);
    // Kind::none, the default, for a key with no meaning here.
    return {};
}
