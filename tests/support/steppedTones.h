#pragma once

// A test soundtrack whose content says where in it one is, and what a recording heard of it:
// tones of half a second one after the other, each at a frequency of its own, so that the
// steps heard, in their order, show whether the whole track was played, whatever gaps of silence
// a loaded machine's late sound thread leaves between them.
#include <filesystem>
#include <vector>

struct SteppedTones
{
    int steps = 12;
    static constexpr double stepSeconds = 0.5;

    double seconds() const { return steps * stepSeconds; }
    // 400 Hz for step 0, then 100 Hz higher each step.
    static double frequency(int step) { return 400.0 + 100.0 * step; }
};

// Writes the track as an Ogg Vorbis file (through sox), 44.1 kHz stereo, at half of full scale.
void writeSteppedTones(const SteppedTones& track, const std::filesystem::path& oggFile);

// The steps a 16-bit PCM WAV recording holds, in the order heard, each once however long it
// sounds; a step counts when its tone is what 40 ms of the recording hold, twice in a row.
// Steps up to `highestStep` are looked for, so that a recording of a longer track shows the steps
// beyond the end.
std::vector<int> stepsHeard(const std::filesystem::path& wavFile, int highestStep);
