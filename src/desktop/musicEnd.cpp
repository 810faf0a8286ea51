/*
 * Decides by playback status when music exists, by elapsed time otherwise.
 */
#include "desktop/musicEnd.h"

bool musicHasEnded(const std::optional<sf::Music>& music, sf::Time trackLength, sf::Time elapsed)
{
    if (!music)
        return elapsed >= trackLength;
    return music->getStatus() == sf::SoundSource::Stopped;
}
