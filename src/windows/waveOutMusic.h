#pragma once

#include "windows/oggTrack.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>
// The waveOut functions: mmsystem.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

// The soundtrack through waveOut, the audio API every Windows since 95 has, Windows 10 and 11
// included (where it is a layer over the same mixer WASAPI feeds), and one Wine maps onto
// PulseAudio or ALSA. It takes plain 16-bit PCM at the track's own rate, so no format has to be
// negotiated as WASAPI's shared mode would need. A streaming thread of its own keeps a few
// buffers decoded ahead of the device; the device's played position is the demo's clock, so
// picture and music cannot drift apart.
class WaveOutMusic
{
public:
    WaveOutMusic() = default;
    ~WaveOutMusic();
    WaveOutMusic(const WaveOutMusic&) = delete;
    WaveOutMusic& operator=(const WaveOutMusic&) = delete;

    // Starts playing the opened track `offsetSeconds` into it. False when no output device
    // takes the track's format; nothing plays then.
    bool play(OggTrack& track, double offsetSeconds);

    // Seconds into the track that the device has played, the offset included.
    double playedSeconds() const;

    // Whether every sample of the track has been played.
    bool hasEnded() const { return ended; }

    // Holds the device where it is, the music queued, and lets it go on from there.
    void pause();
    void resume();

    // Plays on from `offsetSeconds` into the track, on the open device; not while paused.
    void moveTo(double offsetSeconds);

private:
    void stream();
    // Decodes into the buffer and queues it; false once the track has no more to give.
    bool queue(WAVEHDR& header, std::vector<std::int16_t>& samples);
    // Plays from the offset: the buffers queued and the streaming thread started.
    void startAt(double offsetSeconds);
    void stopStreaming();
    void returnBuffers();
    void stop();
    // Sample frames the device has played since it opened, and since it last started.
    std::uint64_t playedFrames() const;
    std::uint64_t playedSinceStart() const;

    OggTrack* track = nullptr;
    HWAVEOUT device = nullptr;
    HANDLE bufferDone = nullptr;
    std::uint64_t offsetFrames = 0;
    // The device's position when it last started: a reset may or may not set it back to zero.
    std::uint64_t positionBase = 0;
    std::uint64_t queuedFrames = 0;
    std::vector<WAVEHDR> headers;
    std::vector<std::vector<std::int16_t>> buffers;
    std::atomic<bool> stopping{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> paused{false};
    std::thread streamer;
};
