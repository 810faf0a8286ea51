/*
 * Times several variants of a frame in interleaved batches and reduces the samples to medians,
 * next to the clock, date and number helpers the tables need. alternatingMedians files each
 * batch's mean frame time under its variant and in repetition order, so index r in two variants'
 * wallSamples belongs to the same round. pairedRatio relies on that alignment when it divides
 * sample by sample.
 */
#include "alternatingMedian.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string localDateNow()
{
    const std::time_t now = std::time(nullptr);
    std::array<char, 32> date{};
    std::strftime(date.data(), date.size(), "%Y-%m-%d %H:%M", std::localtime(&now));
    return date.data();
}

// Counts the calling thread alone: work done on the driver's other threads shows up in wall time
// but not here.
double threadCpuSecondsNow()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double pairedMedian(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (size_t r = 0; r < a.size() && r < b.size(); ++r) {
        // A pair with a zero or negative divisor is dropped, not counted as infinity: a = {2, 3}
        // over b = {1, 0} gives 2.
        if (b[r] > 0)
            ratios.push_back(a[r] / b[r]);
    }
    return median(ratios);
}

std::string fixed(double value, int decimals)
{
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return text.data();
}

// Takes a copy because it sorts: the caller's samples must keep their repetition order for the
// paired ratios.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // An even count averages the two central values: {1, 2, 4, 9} has middle 2 and gives (2 + 4) /
    // 2 = 3.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double pairedRatio(const FrameCost& a, const FrameCost& b)
{
    std::vector<double> ratios;
    for (size_t r = 0; r < a.wallSamples.size() && r < b.wallSamples.size(); ++r)
        ratios.push_back(a.wallSamples[r] / b.wallSamples[r]);
    return median(ratios);
}

std::vector<FrameCost> alternatingMedians(const std::vector<TimedVariant>& variants,
                                          int repetitions)
{
    std::vector<std::vector<double>> wall(variants.size());
    std::vector<std::vector<double>> cpu(variants.size());
    // Each batch's time on standard error as it is measured, to see where a run spends it.
    const bool verbose = std::getenv("KALEIDOR_BENCH_VERBOSE") != nullptr;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        for (size_t v = 0; v < variants.size(); ++v) {
            const TimedVariant& variant = variants[v];
            // An empty prepare is allowed, and it runs before both clocks are read.
            if (variant.prepare)
                variant.prepare();
            const double wallStart = secondsNow();
            const double cpuStart = threadCpuSecondsNow();
            for (int frame = 0; frame < variant.framesPerBatch; ++frame)
                variant.frame();
            wall[v].push_back((secondsNow() - wallStart) / variant.framesPerBatch);
            if (verbose)
                std::fprintf(stderr, "%s %.4f\n", variant.name.c_str(), wall[v].back());
            cpu[v].push_back((threadCpuSecondsNow() - cpuStart) / variant.framesPerBatch);
        }
    }
    std::vector<FrameCost> costs;
    for (size_t v = 0; v < variants.size(); ++v)
        costs.push_back({median(wall[v]), median(cpu[v]), wall[v]});
    return costs;
}
