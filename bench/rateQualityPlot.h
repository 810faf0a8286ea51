#pragma once

#include <filesystem>
#include <string>
#include <vector>

// One encode of the codec benchmark, as the plot shows it.
struct RatePoint
{
    std::string codec;
    double megabytesPerMinute = 0;
    double ssimLuma = 0;
    bool standard = false; // the codec's standard crf, or its only setting
    std::string label;     // the crf, written beside the point
};

// Draws size a minute against luma SSIM, one line per codec through its crfs (each labelled), the
// standard one marked, with Debian's gnuplot into `svg`. False, with one line on standard error,
// when gnuplot is missing or fails.
bool drawRateQualityPlot(const std::vector<RatePoint>& points, const std::string& title,
                         const std::filesystem::path& svg);
