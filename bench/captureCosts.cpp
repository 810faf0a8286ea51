#include "captureCosts.h"

#include "alternatingMedian.h"
#include "benchGl.h"
#include "captureSetUp.h"
#include "demo/displayTimeline.h"
#include "encoding/encoderArguments.h"
#include "process/childProcess.h"
#include "process/fullWrite.h"
#include "render/glEntryPoints.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr int width = 1280;
constexpr int height = 720;
constexpr int fps = 60;
// Frames kept in memory at once for the encoder: ten seconds, 2.2 GB of RGBA.
constexpr std::int64_t chunkFrames = 600;
constexpr std::size_t frameBytes = std::size_t(width) * height * 4;

struct Spent
{
    double wall = 0;
    double cpu = 0;
};

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Adds what `work` took, by the wall clock and in CPU time of `who` (this process with all of
// llvmpipe's threads, or the children reaped meanwhile).
template <typename Work> void measure(Spent& spent, int who, Work work)
{
    const double wallStart = secondsNow();
    const double cpuStart = cpuSeconds(who);
    work();
    spent.wall += secondsNow() - wallStart;
    spent.cpu += cpuSeconds(who) - cpuStart;
}

// The frames of [first, end) drawn as the capture draws them, each finished by the driver, or
// read back as the capture reads them into `pixels` (null: not read back).
void drawFrames(std::int64_t first, std::int64_t end, const OffscreenTarget& target,
                std::uint8_t* pixels)
{
    DisplayTimeline timeline;
    advanceUntil(timeline, displayFrameOfVideoFrame(first, fps));
    for (std::int64_t n = first; n < end; ++n) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawDisplayFrame(timeline, displayFrameOfVideoFrame(n, fps));
        if (pixels != nullptr)
            target.readFrame(pixels + std::size_t(n - first) * frameBytes);
        else
            benchGl.glFinish();
    }
}

// ffmpeg with the arguments of a piece (the capture's, without the soundtrack) into the
// container, fed the frames kept; false when it failed.
bool encodeAlone(const std::uint8_t* pixels, std::int64_t frames, RowOrder order,
                 VideoContainer container, const std::string& folder)
{
    EncodeSettings settings;
    settings.output = folder + "/encodedAlone." + formatName(container);
    settings.container = container;
    settings.width = width;
    settings.height = height;
    settings.fps = fps;
    settings.codec = containerRow(container).standardCodec;
    std::string error;
    std::optional<ChildProcess> encoder =
        ChildProcess::start(encoderArguments(settings), ChildOptions{}, error);
    if (!encoder) {
        std::fprintf(stderr, "cannot start ffmpeg: %s\n", error.c_str());
        return false;
    }
    const std::size_t rowBytes = std::size_t(width) * 4;
    bool written = true;
    for (std::int64_t f = 0; f < frames && written; ++f) {
        const std::uint8_t* frame = pixels + std::size_t(f) * frameBytes;
        std::vector<iovec> rows(height);
        for (int row = 0; row < height; ++row) {
            const int source = order == RowOrder::bottomFirst ? height - 1 - row : row;
            rows[std::size_t(row)] = {
                const_cast<std::uint8_t*>(frame) + std::size_t(source) * rowBytes, rowBytes};
        }
        written = writeAll(encoder->stdinFd(), rows);
    }
    const int status = encoder->wait();
    if (!written || !exitedCleanly(status)) {
        std::fprintf(stderr, "%s\n",
                     describeFailure("ffmpeg", status, encoder->lastErrorLine()).c_str());
        return false;
    }
    return true;
}

void print(const std::string& key, double value)
{
    std::printf("%s %.9g\n", key.c_str(), value);
}

} // namespace

int runCaptureCosts(std::int64_t first, std::int64_t end, const std::string& folder,
                    bool renderOnly)
{
    // A dead encoder shows up as a failed write, as in the capture.
    std::signal(SIGPIPE, SIG_IGN);
    // The capture's own context, as the capture makes it.
    const std::unique_ptr<CaptureContext> context = openCaptureContext();
    if (!context)
        return 1;
    loadBenchGl(context->lookup());
    std::unique_ptr<ShaderProgram> shaders;
    const std::optional<OffscreenTarget> target = startCaptureRenderer(shaders);
    if (!target)
        return 1;

    const std::int64_t kept = std::min(chunkFrames, end - first);
    std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[std::size_t(kept) * frameBytes]);
    // Untimed: llvmpipe compiles its shader variants at the first draw, and the kept memory is
    // touched once so that its page faults are not counted as reading back.
    drawFrames(first, first + 1, *target, nullptr);
    std::fill_n(pixels.get(), std::size_t(kept) * frameBytes, std::uint8_t(0));

    Spent render;
    Spent readback;
    Spent encode;
    Spent encodeWebm;
    bool encoded = true;
    for (std::int64_t chunk = first; chunk < end && encoded; chunk += chunkFrames) {
        const std::int64_t chunkEnd = std::min(chunk + chunkFrames, end);
        // The order alternates from chunk to chunk, so a drift of the machine touches both.
        const bool renderFirst = (chunk - first) / chunkFrames % 2 == 0;
        for (int pass = 0; pass < 2; ++pass) {
            if ((pass == 0) == renderFirst) {
                if (renderOnly)
                    measure(render, RUSAGE_SELF,
                            [&] { drawFrames(chunk, chunkEnd, *target, nullptr); });
            } else {
                measure(readback, RUSAGE_SELF,
                        [&] { drawFrames(chunk, chunkEnd, *target, pixels.get()); });
            }
        }
        measure(encode, RUSAGE_CHILDREN, [&] {
            encoded = encodeAlone(pixels.get(), chunkEnd - chunk, target->rowOrder(),
                                  VideoContainer::mp4, folder);
        });
        measure(encodeWebm, RUSAGE_CHILDREN, [&] {
            encoded = encoded && encodeAlone(pixels.get(), chunkEnd - chunk, target->rowOrder(),
                                             VideoContainer::webm, folder);
        });
    }
    if (!encoded)
        return 1;
    print("frames", double(end - first));
    if (renderOnly) {
        print("render.wall", render.wall);
        print("render.cpu", render.cpu);
    }
    print("readback.wall", readback.wall);
    print("readback.cpu", readback.cpu);
    print("encode.wall", encode.wall);
    print("encode.cpu", encode.cpu);
    print("encodeWebm.wall", encodeWebm.wall);
    print("encodeWebm.cpu", encodeWebm.cpu);
    return 0;
}
