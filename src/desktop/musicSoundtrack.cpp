#include "desktop/musicSoundtrack.h"

void MusicSoundtrack::pause()
{
    playback.pause();
    if (music)
        music->pause();
}

void MusicSoundtrack::resume()
{
    playback.resume();
    if (music)
        music->play();
}

void MusicSoundtrack::jumpTo(double seconds)
{
    playback.jumpTo(seconds);
    // A paused music stays paused at its new place.
    if (music)
        music->setPlayingOffset(sf::seconds(static_cast<float>(seconds)));
}
