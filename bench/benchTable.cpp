/*
 * Runs the benchmark in child processes at several thread counts and prints the outcome as a
 * Markdown table on standard output, with progress on standard error. runAndPrintTable first
 * gathers one Results per thread count through measureAt, then builds the rows from the first of
 * them and evaluates each row against every column. A Row carries a Cell, a function that
 * remembers which keys to look up and formats whatever Results it is given, so one row serves all
 * columns.
 */
#include "benchTable.h"

#include "alternatingMedian.h"
#include "benchChild.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace {

// Fresh processes per start-up measurement, alternating the demo with the bare program.
constexpr int startupRepetitions = 3;

// Frame costs come from a single child, while each start-up sample needs a fresh process because a
// process starts only once. Both end up in one Results, so a cell need not know which child
// supplied its key.
Results measureAt(int threads)
{
    std::fprintf(stderr, "measuring at LP_NUM_THREADS=%d\n", threads);
    Results results = runChild("--frames", threads);
    // Samples are gathered by key. A child that printed no value for a key adds no sample, so the
    // median is taken over those that did: with two left out of three it is their mean.
    std::map<std::string, std::vector<double>> startupRuns;
    for (int repetition = 0; repetition < startupRepetitions; ++repetition) {
        for (const char* mode : {"--startup", "--bare"}) {
            // The loop's reference to the numbers member keeps the whole returned Results alive
            // until the loop ends.
            for (const auto& [key, value] : runChild(mode, threads).numbers)
                startupRuns[key].push_back(value);
        }
    }
    // A key that the frames child also printed is overwritten here by the start-up median.
    for (const auto& [key, values] : startupRuns)
        results.numbers[key] = median(values);
    return results;
}

using Cell = std::function<std::string(const Results&)>;

// The key is captured by value because the returned cell outlives this call. 0.0123 seconds prints
// as "12.3 ms", and a key the child never wrote reads as zero and prints "0.0 ms".
Cell milliseconds(const std::string& key)
{
    return [key](const Results& r) { return fixed(r[key] * 1e3, 1) + " ms"; };
}

Cell ratio(const std::string& numerator, const std::string& denominator)
{
    // Taken repetition by repetition where the child measured the two side by side.
    return [numerator, denominator](const Results& r) {
        // For "frame.2" over "floor.2" this looks for "ratio.frame.2/floor.2", so the child must
        // spell its paired keys exactly this way. Otherwise the two separate values are divided.
        const std::string paired = "ratio." + numerator + "/" + denominator;
        if (r.numbers.count(paired) != 0)
            return fixed(r[paired], 3);
        // A missing or zero denominator prints a dash, which avoids a division by zero. A missing
        // numerator over a valid denominator prints 0.000.
        return r[denominator] > 0 ? fixed(r[numerator] / r[denominator], 3) : std::string("–");
    };
}

Cell nanoseconds(const std::string& key)
{
    return [key](const Results& r) { return fixed(r[key] * 1e9, 0) + " ns"; };
}

Cell count(const std::string& key)
{
    return [key](const Results& r) { return fixed(r[key], 0); };
}

// Divides by 2 to the 20th, so 52428800 prints as "50.0 MB".
Cell megabytes(const std::string& key)
{
    return [key](const Results& r) { return fixed(r[key] / 1048576.0, 1) + " MB"; };
}

struct Row
{
    std::string label;
    Cell cell;
};

// Candidate shader pairs are named by the child's keys "candidate.<name>.<scene>".
std::vector<std::string> candidateNames(const Results& results)
{
    std::vector<std::string> names;
    // The map is sorted by key, so candidates come out in a stable alphabetical order. Only the
    // pixel count is matched because it has one key per candidate, whereas the timings have one
    // per scene and would repeat the name.
    for (const auto& [key, value] : results.numbers) {
        const std::string prefix = "candidate.";
        const std::string suffix = ".differingPixels";
        // The strict length test demands a name of at least one character and keeps prefix and
        // suffix from overlapping. "candidate.flat.differingPixels" has 30 characters, and cutting
        // 10 in front and 16 behind leaves "flat".
        if (key.rfind(prefix, 0) == 0 && key.size() > prefix.size() + suffix.size() &&
            key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(key.substr(prefix.size(), key.size() - prefix.size() - suffix.size()));
    }
    return names;
}

// The argument serves only to discover candidate names; the cells read their values later, from
// the column being printed. A candidate absent from the first column therefore gets no row, even
// if a later column has it.
std::vector<Row> tableRows(const Results& first)
{
    std::vector<Row> rows;
    // Scene 6 has a frame time only: the floors and the ratios below cover scenes 1 to 5.
    for (int scene = 1; scene <= 6; ++scene)
        rows.push_back({"Scene " + std::to_string(scene) + " frame",
                        milliseconds("frame." + std::to_string(scene))});
    for (int scene = 1; scene <= 5; ++scene)
        rows.push_back({"Scene " + std::to_string(scene) + " floor",
                        milliseconds("floor." + std::to_string(scene))});
    for (int scene = 1; scene <= 5; ++scene) {
        const std::string s = std::to_string(scene);
        rows.push_back(
            {"Scene " + s + " frame / floor (goal ≤ 1.05)", ratio("frame." + s, "floor." + s)});
    }
    for (int scene = 1; scene <= 5; ++scene) {
        const std::string s = std::to_string(scene);
        rows.push_back(
            {"Scene " + s + " shaders' share: frame / frame with pass-through pair (goal ≤ 1.2)",
             ratio("frame." + s, "passThrough." + s)});
    }
    // This ratio and the shaders' share above split frame / floor into two factors: 1.2 for the
    // shaders and 1.05 for our code would make about 1.26. Paired medians are taken separately, so
    // the product need not match exactly.
    for (int scene = 1; scene <= 5; ++scene) {
        const std::string s = std::to_string(scene);
        rows.push_back({"Scene " + s + " our code's share: frame with pass-through pair / floor",
                        ratio("passThrough." + s, "floor." + s)});
    }
    // Without candidates this loop adds nothing and the fixed rows follow directly. The keys built
    // here must match the child's, with the scene number after the name.
    for (const std::string& name : candidateNames(first)) {
        for (int scene = 1; scene <= 5; ++scene) {
            const std::string s = std::to_string(scene);
            rows.push_back({"Scene " + s + " candidate " + name + " / floor",
                            ratio("candidate." + name + "." + s, "floor." + s)});
        }
        for (int scene = 1; scene <= 5; ++scene) {
            const std::string s = std::to_string(scene);
            rows.push_back({"Scene " + s + " frame / candidate " + name,
                            ratio("frame." + s, "candidate." + name + "." + s)});
        }
        rows.push_back({"Scene 2 candidate " + name + ": vertex stage only",
                        milliseconds("vertexOnly.candidate." + name)});
        rows.push_back({"Candidate " + name + ": pixels unlike the demo's, all scenes",
                        count("candidate." + name + ".differingPixels")});
    }
    rows.push_back({"Scene 2 vertex stage only (rasterizer discard): frame",
                    milliseconds("vertexOnly.frame")});
    rows.push_back({"Scene 2 vertex stage only: frame with pass-through pair",
                    milliseconds("vertexOnly.passThrough")});
    rows.push_back({"Scene 2 vertex stage only: floor", milliseconds("vertexOnly.floor")});
    rows.push_back(
        {"Scene 2 vertex-only frame / whole frame", ratio("vertexOnly.frame", "frame.2")});
    // A value near 1 means the main thread was busy for the whole frame; a lower one means it
    // spent part of the frame waiting.
    rows.push_back(
        {"Scene 2 main-thread CPU / wall time of a frame", ratio("frame.2.cpu", "frame.2")});
    rows.push_back(
        {"sf::VertexArray, 600,000 vertices filled per frame", milliseconds("vertexArray")});
    rows.push_back({"Our frame / sf::VertexArray frame", ratio("frame.2", "vertexArray")});
    rows.push_back({"100,000 separate draws", milliseconds("separateDraws")});
    rows.push_back({"Our frame / 100,000 separate draws", ratio("frame.2", "separateDraws")});
    rows.push_back({"CPU per frame outside the driver: our code, scene 1 (field pass)",
                    nanoseconds("ourCpu.1")});
    rows.push_back({"CPU per frame outside the driver: our code, scene 5 (look-at camera)",
                    nanoseconds("ourCpu.5")});
    rows.push_back({"CPU per frame outside the driver: sf::VertexArray fill",
                    milliseconds("vertexArrayFillCpu")});
    rows.push_back(
        {"CPU per frame outside the driver: 100,000-draw loop", milliseconds("separateDrawsCpu")});
    rows.push_back({"Start-up: window and context", milliseconds("startup.window")});
    rows.push_back({"Start-up: shader build", milliseconds("startup.shaders")});
    rows.push_back({"Start-up: textures", milliseconds("startup.textures")});
    rows.push_back({"Start-up: buildInstanceFields", milliseconds("startup.fields")});
    rows.push_back({"Start-up: rest of initRenderer", milliseconds("startup.rendererRest")});
    rows.push_back({"Start-up: music opening and play", milliseconds("startup.music")});
    rows.push_back({"Start-up: first frame presented", milliseconds("startup.firstFrame")});
    rows.push_back({"Start-up: entry to first frame presented", milliseconds("startup.total")});
    rows.push_back({"buildInstanceFields / writing 19.2 MB of identities",
                    ratio("fields.rebuild", "fields.identities")});
    rows.push_back({"buildInstanceFields / identities written and uploaded",
                    ratio("fields.rebuild", "fields.identitiesUploaded")});
    rows.push_back({"Peak resident memory, the demo", megabytes("memory.peak")});
    rows.push_back(
        {"Peak resident memory, same window, context and music alone", megabytes("memory.bare")});
    // Written out as its own lambda because the helpers read one key or divide two, and this cell
    // subtracts. The difference is taken in bytes before rounding, so it can differ by 0.1 from
    // the two printed rows.
    rows.push_back({"What our own code adds to the peak", [](const Results& r) {
                        return fixed((r["memory.peak"] - r["memory.bare"]) / 1048576.0, 1) + " MB";
                    }});
    rows.push_back(
        {"Resident after start-up and one frame of each scene", megabytes("memory.afterFrames")});
    return rows;
}

} // namespace

int runAndPrintTable(const std::vector<int>& threadCounts)
{
    std::vector<Results> columns;
    for (int threads : threadCounts)
        columns.push_back(measureAt(threads));

    // Taken after the last measurement, so the header shows when the run ended.
    const std::string date = localDateNow();
    // The renderer and version texts come from the first column and stand for the whole table. A
    // text the child did not report prints as an empty string.
    std::printf("Date: %s; cores: %u; GL_RENDERER: %s; GL_VERSION: %s\n\n", date.c_str(),
                std::thread::hardware_concurrency(), columns.front().texts["text.renderer"].c_str(),
                columns.front().texts["text.version"].c_str());

    std::printf("| Measurement |");
    for (int threads : threadCounts)
        std::printf(" LP_NUM_THREADS=%d |", threads);
    // The alignment row needs as many cells as the heading: one plain cell for the labels, then a
    // right-aligned one per thread count.
    std::printf("\n|---|");
    for (size_t c = 0; c < threadCounts.size(); ++c)
        std::printf("---:|");
    std::printf("\n");
    // The rows are built once, so all columns share the same labels and order, and a value missing
    // from a later column shows up as zero or a dash without shifting the table.
    for (const Row& row : tableRows(columns.front())) {
        std::printf("| %s |", row.label.c_str());
        for (const Results& column : columns)
            std::printf(" %s |", row.cell(column).c_str());
        std::printf("\n");
    }
    return 0;
}
