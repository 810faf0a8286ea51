#pragma once

#include <SFML/Audio/Music.hpp>
#include <SFML/System/Time.hpp>

#include <optional>
#include <string>

// Whether OpenAL can open the default output device and make a context on it, as sf::Music
// needs. Asked before any sound object exists, so the answer costs no SFML error lines.
bool audioDeviceWorks();

// Opens the track and starts playing it, `offset` into it. Without a working audio device, `music`
// stays empty and one line on standard error says the run goes on silently. Returns the track's
// length either way; zero when the file cannot be opened (the decoder says why).
sf::Time startMusic(std::optional<sf::Music>& music, const std::string& path,
                    sf::Time offset = sf::Time::Zero);
