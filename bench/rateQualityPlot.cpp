/*
 * Builds a gnuplot script as one string and feeds it to a gnuplot process on its standard input.
 * The points travel inside the script as named data blocks, so no data file is written. Building
 * the blocks also yields the list of codecs, whose order sets the order and colours of the plotted
 * lines, so the blocks must be built before the plot command.
 */
#include "rateQualityPlot.h"

#include "process/childProcess.h"
#include "process/fullWrite.h"

#include <cstdio>
#include <map>

namespace {

std::string number(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Each codec's points in one data block, in order of size, so its line runs through its crfs.
std::string dataBlocks(const std::vector<RatePoint>& points, std::vector<std::string>& codecs)
{
    // The inner multimap keeps points of equal size, which a map would drop. Its pointers refer to
    // elements of `points`, so the loop has to take them by reference.
    std::map<std::string, std::multimap<double, const RatePoint*>> byCodec;
    for (const RatePoint& point : points)
        byCodec[point.codec].emplace(point.megabytesPerMinute, &point);
    std::string script;
    for (const auto& [codec, sorted] : byCodec) {
        codecs.push_back(codec);
        // The codec's name becomes a gnuplot variable, $name, so it may hold only letters, digits
        // and underscores.
        script += "$" + codec + " << EOD\n";
        // Columns are size, SSIM, the standard flag and the quoted label, as in: 12.3 0.98765 1
        // "23". The plot command picks them by these positions.
        for (const auto& [size, point] : sorted)
            script += number(size, 1) + " " + number(point->ssimLuma, 5) + " " +
                      (point->standard ? "1" : "0") + " \"" + point->label + "\"\n";
        script += "EOD\n";
    }
    return script;
}

std::string gnuplotScript(const std::vector<RatePoint>& points, const std::string& title,
                          const std::filesystem::path& svg)
{
    std::vector<std::string> codecs;
    std::string script = dataBlocks(points, codecs);
    script += "set terminal svg size 900,600 dynamic font 'DejaVu Sans,13' background rgb 'white'\n"
              "set output '" +
              svg.string() +
              "'\n"
              "set title '" +
              title +
              "'\n"
              "set xlabel 'MB per minute (log scale)'\n"
              "set ylabel 'SSIM of the luma against the lossless frames'\n"
              "set logscale x\n"
              "set grid\n"
              "set key bottom right\n"
              "plot ";
    for (std::size_t i = 0; i < codecs.size(); ++i) {
        const std::string block = "$" + codecs[i];
        // Gnuplot's colours are counted from 1; using the same number three times ties a codec's
        // line, ring and labels together.
        const std::string colour = std::to_string(i + 1);
        if (i > 0)
            script += ", ";
        // The line through every crf, then the standard one ringed in the same colour.
        script += block + " using 1:2 with linespoints linecolor " + colour +
                  " pointtype 7 pointsize 0.6 title '" + codecs[i] + "', " + block +
                  " using 1:($3 > 0 ? $2 : 1/0) with points linecolor " + colour +
                  " pointtype 6 pointsize 2.2 notitle, " + block +
                  " using 1:2:4 with labels offset 0,-0.9 font ',9' textcolor lt " + colour +
                  " notitle";
    }
    script += "\n";
    return script;
}

} // namespace

bool drawRateQualityPlot(const std::vector<RatePoint>& points, const std::string& title,
                         const std::filesystem::path& svg)
{
    std::string error;
    std::optional<ChildProcess> gnuplot = ChildProcess::start({"gnuplot"}, ChildOptions{}, error);
    if (!gnuplot) {
        std::fprintf(stderr, "no rate-quality plot: %s (install gnuplot-nox)\n", error.c_str());
        return false;
    }
    const std::string script = gnuplotScript(points, title, svg);
    // An iovec holds a non-const pointer even for writing, hence the cast; the script is only read
    // and must outlive the write.
    std::vector<iovec> pieces = {iovec{const_cast<char*>(script.data()), script.size()}};
    const bool written = writeAll(gnuplot->stdinFd(), pieces);
    // Waits even after a failed write, so that gnuplot's exit status and last error line can
    // explain why it stopped reading.
    const int status = gnuplot->wait();
    if (!written || !exitedCleanly(status)) {
        std::fprintf(
            stderr, "%s\n",
            describeFailure("gnuplot drawing " + svg.string(), status, gnuplot->lastErrorLine())
                .c_str());
        return false;
    }
    return true;
}
