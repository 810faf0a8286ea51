#pragma once

#include "desktop/playbackClock.h"
#include "desktop/workbenchSoundtrack.h"

#include <SFML/Audio/Music.hpp>
#include <SFML/System/Time.hpp>

#include <optional>

// The Linux soundtrack as the workbench moves it: the wall clock the picture follows, and the
// music streamed by SFML beside it (none without an audio device), moved along with it.
class MusicSoundtrack : public WorkbenchSoundtrack
{
public:
    MusicSoundtrack(PlaybackClock& playback, std::optional<sf::Music>& music, sf::Time trackLength)
        : playback(playback), music(music), trackLength(trackLength)
    {}

    double seconds() const override { return playback.seconds(); }
    bool paused() const override { return playback.paused(); }
    void pause() override;
    void resume() override;
    void jumpTo(double seconds) override;
    double lengthSeconds() const override { return trackLength.asSeconds(); }

private:
    PlaybackClock& playback;
    std::optional<sf::Music>& music;
    sf::Time trackLength;
};
