/*
 * Makes a soundtrack of rising tones and reads back from a recording which of them were heard.
 * writeSteppedTones builds a whole WAV file in memory, header and samples, and has sox encode it.
 * stepsHeard goes the other way: readWav turns the recording into mono floats, and powerAt
 * measures each candidate tone in short overlapping windows. Both directions take their
 * frequencies from SteppedTones::frequency, so a change there reaches writer and listener alike. A
 * recording that readWav rejects, or a failed sox run, ends in a std::runtime_error.
 */
#include "support/steppedTones.h"

#include "support/videoProbe.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

// Low byte first, as WAV stores its numbers, whatever the machine's byte order: 0x1234 goes out as
// 0x34, 0x12.
void put16(std::string& out, std::uint16_t value)
{
    out.push_back(char(value & 0xff));
    out.push_back(char(value >> 8));
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, std::uint16_t(value & 0xffff));
    put16(out, std::uint16_t(value >> 16));
}

// Takes the bytes in the machine's own order, which is WAV's on a little-endian one. The caller
// checks that they lie within the string.
std::uint32_t read32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

std::uint16_t read16(const std::string& bytes, std::size_t at)
{
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, 2);
    return value;
}

// A mono recording, the channels averaged, from 16-bit PCM WAV.
struct Recording
{
    int rate = 0;
    std::vector<float> samples;
};

Recording readWav(const fs::path& wavFile)
{
    std::ifstream in(wavFile, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error(wavFile.string() + " is no WAV file");
    Recording recording;
    int channels = 0;
    // parec leaves the data chunk's size open (0 or too large) while it records: it runs to the
    // end of the file.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = read32(bytes, at + 4);
        // The offsets count from the chunk's start: 8 bytes of id and size, then the format tag,
        // channels at 10, rate at 12 and bits per sample at 22, so 24 bytes must be there.
        if (id == "fmt " && at + 24 <= bytes.size()) {
            channels = read16(bytes, at + 10);
            recording.rate = int(read32(bytes, at + 12));
            if (read16(bytes, at + 22) != 16)
                throw std::runtime_error(wavFile.string() + " is not 16-bit PCM");
        } else if (id == "data" && channels > 0) {
            const std::size_t end = bytes.size();
            for (std::size_t frame = at + 8; frame + 2 * channels <= end; frame += 2 * channels) {
                float sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += std::int16_t(read16(bytes, frame + 2 * c)) / 32768.0f;
                recording.samples.push_back(sum / channels);
            }
            break;
        }
        // Chunks are padded to an even length: after one of 5 bytes the next starts 14 bytes on.
        at += 8 + size + (size & 1);
    }
    if (recording.rate == 0)
        throw std::runtime_error(wavFile.string() + " holds no sound");
    return recording;
}

// The power of one frequency in a Hann-windowed stretch, by Goertzel's recurrence.
double powerAt(const float* samples, int count, double frequency, int rate)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double previous = 0;
    double beforePrevious = 0;
    for (int i = 0; i < count; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (count - 1));
        const double current = samples[i] * window + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // This is the squared magnitude, not divided by the length: a sine of amplitude A gives about
    // (A * count / 4)^2, the scale on which stepsHeard sets its floor.
    return previous * previous + beforePrevious * beforePrevious -
           coefficient * previous * beforePrevious;
}

} // namespace

void writeSteppedTones(const SteppedTones& track, const fs::path& oggFile)
{
    constexpr int rate = 44100;
    const int stepSamples = int(SteppedTones::stepSeconds * rate);
    std::string pcm;
    double phase = 0;
    for (int step = 0; step < track.steps; ++step)
        for (int i = 0; i < stepSamples; ++i) {
            // The phase carries on from one tone to the next, so no step starts with a click.
            phase += 2 * std::numbers::pi * SteppedTones::frequency(step) / rate;
            const auto sample = std::int16_t(std::lround(16384 * std::sin(phase)));
            put16(pcm, std::uint16_t(sample));
            put16(pcm, std::uint16_t(sample));
        }
    std::string wav = "RIFF";
    put32(wav, std::uint32_t(36 + pcm.size()));
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, 2);
    put32(wav, rate);
    put32(wav, rate * 4);
    put16(wav, 4);
    put16(wav, 16);
    wav += "data";
    put32(wav, std::uint32_t(pcm.size()));
    wav += pcm;
    const fs::path wavFile = fs::path(oggFile).replace_extension(".tones.wav");
    std::ofstream(wavFile, std::ios::binary) << wav;
    const CommandResult encoded = runCommand({"sox", wavFile.string(), oggFile.string()});
    // Removed before the exit code is looked at, so a failed encoding leaves no WAV behind.
    fs::remove(wavFile);
    if (encoded.exitCode != 0)
        throw std::runtime_error("sox could not encode the tones: " + encoded.err);
}

std::vector<int> stepsHeard(const fs::path& wavFile, int highestStep)
{
    const Recording recording = readWav(wavFile);
    // At 44100 Hz this is 1764 samples, with a hop of 882. A Hann window of 40 ms responds to
    // about 50 Hz either side of a tone, so steps 100 Hz apart stay separate.
    const int windowSamples = recording.rate / 25;
    const int hop = windowSamples / 2;
    std::vector<int> heard;
    int candidate = -1;
    int windowsInARow = 0;
    for (std::size_t at = 0; at + windowSamples <= recording.samples.size(); at += hop) {
        const float* window = recording.samples.data() + at;
        double total = 0;
        double loudest = 0;
        int tone = -1;
        for (int step = 0; step <= highestStep; ++step) {
            const double power =
                powerAt(window, windowSamples, SteppedTones::frequency(step), recording.rate);
            total += power;
            if (power > loudest) {
                loudest = power;
                tone = step;
            }
        }
        // A tone of a tenth of full scale or louder, and most of what the steps' tones hold.
        const double floor = std::pow(0.1 * windowSamples / 4, 2);
        if (loudest < floor || loudest < 0.8 * total)
            tone = -1;
        windowsInARow = tone == candidate ? windowsInARow + 1 : 1;
        candidate = tone;
        // Exactly 2, so a long tone is added once; the check against the last entry keeps a tone
        // that resumes after silence from counting again. Windows of 0, 0, 0, none, 0, 0, 1, 1
        // give {0, 1}.
        if (tone >= 0 && windowsInARow == 2 && (heard.empty() || heard.back() != tone))
            heard.push_back(tone);
    }
    return heard;
}
