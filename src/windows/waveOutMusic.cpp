#include "windows/waveOutMusic.h"

#include <algorithm>
#include <cmath>

namespace {

// Six buffers of a tenth of a second: a stalled frame of half a second still finds music queued.
constexpr std::size_t bufferCount = 6;
constexpr unsigned buffersPerSecond = 10;
// How long the last samples may take from the device to the ear before the track counts as
// over anyway, should a driver's position stop short of them.
constexpr std::uint64_t drainLimitMs = 2000;

WAVEFORMATEX pcmFormat(const OggTrack& track)
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(track.channels());
    format.nSamplesPerSec = track.sampleRate();
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(format.nChannels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    return format;
}

} // namespace

WaveOutMusic::~WaveOutMusic()
{
    stop();
}

bool WaveOutMusic::play(OggTrack& opened, double offsetSeconds)
{
    track = &opened;
    const WAVEFORMATEX format = pcmFormat(opened);
    bufferDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (bufferDone == nullptr)
        return false;
    if (waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(bufferDone), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        device = nullptr;
        stop();
        return false;
    }
    startAt(offsetSeconds);
    return true;
}

void WaveOutMusic::startAt(double offsetSeconds)
{
    offsetFrames = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::llround(
                                               std::max(0.0, offsetSeconds) * track->sampleRate())),
                                           track->sampleFrames());
    track->seekToFrame(offsetFrames);
    positionBase = playedFrames();
    queuedFrames = 0;
    ended = false;
    stopping = false;

    // The device starts with the first buffer; the rest follow within a millisecond or two.
    // (Pausing it until all are queued loses music under Wine when it restarts.)
    const std::size_t frames = std::max(1u, track->sampleRate() / buffersPerSecond);
    headers.assign(bufferCount, WAVEHDR{});
    buffers.assign(bufferCount, std::vector<std::int16_t>(frames * track->channels()));
    bool more = true;
    for (std::size_t i = 0; i < bufferCount && more; ++i)
        more = queue(headers[i], buffers[i]);
    streamer = std::thread([this] { stream(); });
}

void WaveOutMusic::moveTo(double offsetSeconds)
{
    if (device == nullptr || paused)
        return;
    stopStreaming();
    returnBuffers();
    startAt(offsetSeconds);
}

bool WaveOutMusic::queue(WAVEHDR& header, std::vector<std::int16_t>& samples)
{
    const std::size_t frames = track->read(samples.data(), samples.size() / track->channels());
    if (frames == 0)
        return false;
    if (header.dwFlags & WHDR_PREPARED)
        waveOutUnprepareHeader(device, &header, sizeof header);
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<LPSTR>(samples.data());
    header.dwBufferLength = static_cast<DWORD>(frames * track->channels() * sizeof(std::int16_t));
    waveOutPrepareHeader(device, &header, sizeof header);
    waveOutWrite(device, &header, sizeof header);
    queuedFrames += frames;
    return true;
}

void WaveOutMusic::stream()
{
    bool more = true;
    std::uint64_t drainStarted = 0;
    while (!stopping) {
        bool playing = false;
        for (std::size_t i = 0; i < bufferCount; ++i) {
            WAVEHDR& header = headers[i];
            const bool queued = (header.dwFlags & WHDR_PREPARED) && !(header.dwFlags & WHDR_DONE);
            if (!queued && more)
                more = queue(header, buffers[i]);
            playing =
                playing || ((header.dwFlags & WHDR_PREPARED) && !(header.dwFlags & WHDR_DONE));
        }
        // A buffer is done once the device has taken it, which is before it is heard: the track
        // ends when the played position has reached its last sample. A paused device plays
        // nothing, so its last samples are not late meanwhile.
        if (paused) {
            drainStarted = 0;
        } else if (!more && !playing) {
            if (drainStarted == 0)
                drainStarted = GetTickCount64();
            if (playedSinceStart() >= queuedFrames ||
                GetTickCount64() - drainStarted > drainLimitMs) {
                ended = true;
                return;
            }
        }
        // Woken by the device as each buffer finishes; while draining, the position is watched.
        WaitForSingleObject(bufferDone, more || playing ? 100 : 10);
    }
}

void WaveOutMusic::pause()
{
    if (device != nullptr && !paused) {
        paused = true;
        waveOutPause(device);
    }
}

void WaveOutMusic::resume()
{
    if (device != nullptr && paused) {
        waveOutRestart(device);
        paused = false;
    }
}

std::uint64_t WaveOutMusic::playedSinceStart() const
{
    const std::uint64_t played = playedFrames();
    return played > positionBase ? played - positionBase : 0;
}

std::uint64_t WaveOutMusic::playedFrames() const
{
    MMTIME position{};
    position.wType = TIME_SAMPLES;
    waveOutGetPosition(device, &position, sizeof position);
    if (position.wType == TIME_SAMPLES)
        return position.u.sample;
    if (position.wType == TIME_BYTES)
        return position.u.cb / (track->channels() * sizeof(std::int16_t));
    return 0;
}

double WaveOutMusic::playedSeconds() const
{
    if (device == nullptr || track == nullptr)
        return 0.0;
    return static_cast<double>(offsetFrames + playedSinceStart()) / track->sampleRate();
}

void WaveOutMusic::stopStreaming()
{
    stopping = true;
    if (bufferDone != nullptr)
        SetEvent(bufferDone);
    if (streamer.joinable())
        streamer.join();
}

void WaveOutMusic::returnBuffers()
{
    // Returns every queued buffer, so each can be unprepared; the music stops at once.
    waveOutReset(device);
    for (WAVEHDR& header : headers)
        if (header.dwFlags & WHDR_PREPARED)
            waveOutUnprepareHeader(device, &header, sizeof header);
}

void WaveOutMusic::stop()
{
    stopStreaming();
    if (device != nullptr) {
        returnBuffers();
        waveOutClose(device);
        device = nullptr;
    }
    if (bufferDone != nullptr)
        CloseHandle(bufferDone);
    bufferDone = nullptr;
}
