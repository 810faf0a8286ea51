/*
 * Times the start-up and frame costs of a capture context made through EGL or through GLX, each in
 * a child process of its own. runAndPrintContextTable starts the children in pairs and collects
 * their results; runContextCost is the body of one child, which changes its own environment, takes
 * a clock reading after each stage and prints the differences. The two halves meet only in the key
 * names: a key printed by the child must be the key of a row in the table.
 */
#include "contextCosts.h"

#include "alternatingMedian.h"
#include "benchChild.h"
#include "captureSetUp.h"
#include "demo/displayTimeline.h"
#include "pieces/pieceSchedule.h"
#include "render/glEntryPoints.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int repetitions = 7;
constexpr int width = 1280;
constexpr int height = 720;
constexpr int fps = 60;
// Two seconds at 55 s: the camera close to the dense cloud, the costliest frames of the demo.
constexpr std::int64_t firstFrame = 55 * fps;
// Frames 3301 to 3420, which follow the first one and share its average.
constexpr std::int64_t steadyFrames = 120;

void print(const char* key, double value)
{
    std::printf("%s %.9g\n", key, value);
}

// One line of the table. The children print seconds, so a scale of 1e3 shows milliseconds.
struct Row
{
    const char* label;
    const char* key;
    double scale; // to the unit shown
    int decimals;
};

const Row rows[] = {
    {"context current, entry points loaded (ms)", "context", 1e3, 1},
    {"renderer and 4-sample target ready (ms)", "renderer", 1e3, 1},
    {"first frame, drawn and read back (ms)", "firstFrame", 1e3, 1},
    {"start-up to the first frame (ms)", "startup", 1e3, 1},
    {"frame at 55 s, drawn and read back (ms)", "frame", 1e3, 2},
};

} // namespace

int runContextCost(const std::string& path)
{
    // Set before EGL is first asked: glvnd reads its vendor list then.
    if (path == "egl")
        unsetenv("DISPLAY");
    else
        setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent.json", 1);
    // Read after the environment is set, so process start is not counted.
    const double start = secondsNow();
    const std::unique_ptr<CaptureContext> context = openCaptureContext();
    if (!context)
        return 1;
    const std::string expected = path == "egl" ? ", through EGL" : ", through GLX";
    // A context of the other kind would put its times in the wrong column, so the child fails
    // instead.
    if (!context->description().ends_with(expected)) {
        std::fprintf(stderr, "asked for %s, got %s\n", path.c_str(),
                     context->description().c_str());
        return 1;
    }
    const double current = secondsNow();
    // Declared after the context and so destroyed before it, as GL objects need their context when
    // they are deleted.
    std::unique_ptr<ShaderProgram> shaders;
    const std::optional<OffscreenTarget> target = startCaptureRenderer(shaders);
    if (!target)
        return 1;
    const double ready = secondsNow();

    // Four bytes a pixel, 3,686,400 in all, reused by every frame. This and the timeline's advance
    // fall after the "ready" reading, so their time counts to the first frame.
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    DisplayTimeline timeline;
    advanceUntil(timeline, displayFrameOfVideoFrame(firstFrame, fps));
    auto frame = [&](std::int64_t n) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawDisplayFrame(timeline, displayFrameOfVideoFrame(n, fps));
        target->readFrame(pixels.data());
    };
    frame(firstFrame);
    const double first = secondsNow();
    for (std::int64_t n = firstFrame + 1; n <= firstFrame + steadyFrames; ++n)
        frame(n);
    const double end = secondsNow();

    print("context", current - start);
    print("renderer", ready - current);
    print("firstFrame", first - ready);
    print("startup", first - start);
    print("frame", (end - first) / double(steadyFrames));
    return 0;
}

int runAndPrintContextTable()
{
    // As a worker of the default capture renders.
    const int threads = renderThreadsPerJob(defaultCaptureJobs());
    std::vector<Results> egl;
    std::vector<Results> glx;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        // The order turns round each repetition, so a drift of the machine touches both.
        const bool eglFirst = repetition % 2 == 0;
        for (int pass = 0; pass < 2; ++pass) {
            // Repetition 0 runs EGL then GLX, repetition 1 GLX then EGL. Either way each list
            // gains one result, so equal indices are neighbours in time.
            if ((pass == 0) == eglFirst)
                egl.push_back(runChild("--context-cost egl", threads));
            else
                glx.push_back(runChild("--context-cost glx", threads));
        }
    }

    std::printf("| capture context, %d llvmpipe threads | EGL | GLX | EGL / GLX |\n", threads);
    std::printf("|---|---|---|---|\n");
    for (const Row& row : rows) {
        std::vector<double> eglValues;
        std::vector<double> glxValues;
        // The last column is the median of the pairs' ratios, not the ratio of the medians: EGL
        // 10, 20, 30 against GLX 20, 40, 30 gives 0.50, where the medians would give 0.67.
        std::vector<double> ratios;
        for (int r = 0; r < repetitions; ++r) {
            eglValues.push_back(egl[std::size_t(r)][row.key]);
            glxValues.push_back(glx[std::size_t(r)][row.key]);
            if (glxValues.back() > 0)
                ratios.push_back(eglValues.back() / glxValues.back());
        }
        std::printf("| %s | %.*f | %.*f | %.2f |\n", row.label, row.decimals,
                    median(eglValues) * row.scale, row.decimals, median(glxValues) * row.scale,
                    median(ratios));
    }
    return 0;
}
