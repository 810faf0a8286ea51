/*
 * Counts only a stopped soundtrack as over; a paused one has not ended.
 */
#include "app/musicEnd.h"

bool musicHasEnded(const sf::Music& music)
{
    return music.getStatus() == sf::SoundSource::Stopped;
}
