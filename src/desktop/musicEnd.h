#pragma once

#include <SFML/Audio/Music.hpp>
#include <SFML/System/Time.hpp>

#include <optional>

// Whether the soundtrack is over, which ends the run: once the music has stopped, or, when
// there is no music object because no audio device works, once the track's length has passed.
bool musicHasEnded(const std::optional<sf::Music>& music, sf::Time trackLength, sf::Time elapsed);
