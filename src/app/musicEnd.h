#pragma once

#include <SFML/Audio/Music.hpp>

// Whether the soundtrack is over, which ends the run.
bool musicHasEnded(const sf::Music& music);
