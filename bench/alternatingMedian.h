#pragma once

#include <functional>
#include <string>
#include <vector>

// One thing to time: prepare puts the GL in the state it needs (untimed), then frame runs
// framesPerBatch times under the clock.
struct TimedVariant
{
    std::string name;
    std::function<void()> prepare;
    std::function<void()> frame;
    int framesPerBatch = 1;
};

struct FrameCost
{
    double wallSeconds = 0;
    double mainThreadCpuSeconds = 0;
    // Seconds per frame of each repetition, in order, for ratios taken repetition by repetition.
    std::vector<double> wallSamples;
};

double median(std::vector<double> values);

// The median over repetitions of a / b, each pair measured in the same repetition.
double pairedMedian(const std::vector<double>& a, const std::vector<double>& b);

// A number with that many decimals, as the tables print it.
std::string fixed(double value, int decimals);

// The median over the repetitions of a's cost over b's: two variants run next to each other
// share each repetition's drift, so the ratio is steadier than a ratio of medians.
double pairedRatio(const FrameCost& a, const FrameCost& b);

// Runs every variant in turn, once per repetition, so slow drifts of the machine (heat, other
// load) touch all of them alike; returns, per variant in the given order, the median over the
// repetitions of the mean cost of one frame.
std::vector<FrameCost> alternatingMedians(const std::vector<TimedVariant>& variants,
                                          int repetitions);

double secondsNow();
// The local date and minute, "2026-12-19 01:48", as the tables' headers print it.
std::string localDateNow();
double threadCpuSecondsNow();
