#pragma once

#include "desktop/playbackClock.h"
#include "desktop/workbenchSoundtrack.h"
#include "windows/oggTrack.h"
#include "windows/waveOutMusic.h"

#include <optional>
#include <string>

// The soundtrack and the clock it gives: the device's played position while it plays, or,
// without a sound device, the wall clock from the starting moment until the track's length. A
// track that cannot be opened has no length: as on the desktop, its run ends after one frame.
// The workbench pauses and moves it: paused, the device holds still with its music queued and
// the moment is held; moved while playing, the device drops what it has queued and plays on from
// the new moment; moved while paused, it is closed and opens again there once it plays on.
class SoundtrackClock : public WorkbenchSoundtrack
{
public:
    // Opens the track and starts it `fromSeconds` into it; a failure is one line on stderr.
    SoundtrackClock(const std::string& path, double fromSeconds);

    double seconds() const override;
    bool hasEnded() const;

    bool paused() const override { return isPaused; }
    void pause() override;
    void resume() override;
    void jumpTo(double seconds) override;
    double lengthSeconds() const override { return trackLength; }

private:
    // Plays the track from this moment on, when there is a device to play it.
    void playFrom(double seconds);

    double trackLength = 0.0;
    // The moment without a device, and the one held while paused.
    PlaybackClock wallClock;
    bool isPaused = false;
    OggTrack track;
    // Declared after the track it reads, so it stops first; empty when moved while paused.
    std::optional<WaveOutMusic> music;
    bool deviceWorks = false;
};
