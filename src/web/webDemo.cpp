#include "web/webDemo.h"

#include "demo/assetLocation.h"
#include "demo/demoStartUp.h"
#include "demo/displayTimeline.h"
#include "demo/frameRateReport.h"
#include "demo/sceneTimeline.h"
#include "render/glEntryPoints.h"
#include "render/spritePasses.h"
#include "render/textureLoading.h"
#include "web/pageBridge.h"
#include "web/webContext.h"

#include <cmath>
#include <cstdint>
#include <emscripten/emscripten.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace {

struct WebDemo
{
    std::unique_ptr<ShaderProgram> shaders;
    DisplayTimeline timeline;
    std::int64_t shownFrame = -1;
    std::int64_t frozenFrame = -1; // the frame of ?t, drawn again only when the canvas changes
    bool playing = false;
    int frameCount = 0;
    int lastReportMs = 0;
};

WebDemo demo;

// The soundtrack is the page's to fetch; the rest comes in the preloaded package.
std::string firstMissingAsset()
{
    for (const std::string& name : assetNames) {
        std::error_code error;
        if (name != "velmorine.ogg" && !std::filesystem::is_regular_file(name, error))
            return name;
    }
    return {};
}

bool fail(const std::string& message)
{
    pageFail(message.c_str());
    return false;
}

void drawFrame(std::int64_t frame)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawDisplayFrame(demo.timeline, frame);
    demo.shownFrame = frame;
    pageFrameDrawn(static_cast<double>(frame));
}

// The state a 60 Hz display has reached at this moment, as a late start on the desktop finds
// it. Returns the display frame of the moment.
std::int64_t startTimelineAt(double seconds)
{
    demo.timeline = DisplayTimeline{};
    return startAt(demo.timeline, seconds);
}

void frame()
{
    const bool resized = fitCanvasToPage(false);
    const double clock = demo.frozenFrame >= 0 ? -1.0 : pageClockSeconds();
    if (clock < 0.0) {
        demo.playing = false;
        // A resize clears the canvas: the picture that stood there is drawn again.
        if (resized && demo.shownFrame >= 0)
            drawFrame(demo.shownFrame);
        return;
    }
    if (!demo.playing) {
        demo.playing = true;
        demo.frameCount = 0;
        demo.lastReportMs = static_cast<int>(emscripten_get_now());
    }
    // As the desktop's --steady: motion in whole 60 Hz steps, whatever the display's rate.
    drawFrame(static_cast<std::int64_t>(std::floor(clock * displayRate)));
    reportFrameRate(demo.frameCount, demo.lastReportMs, static_cast<int>(emscripten_get_now()),
                    std::cout);
}

} // namespace

bool startWebDemo()
{
    if (!openWebGlContext())
        return fail("This browser offers no WebGL2, which Kaleidor needs.");
    const std::string missing = firstMissingAsset();
    if (!missing.empty())
        return fail("Missing asset: " + missing);

    demo.shaders = startDemoRenderer({});
    if (ballTexture == failedTexture)
        return fail("The image pallo1.png could not be decoded.");
    if (creditsTexture == failedTexture)
        return fail("The image authors.png could not be decoded.");
    // The desktop goes on with only the log; a page must not draw a blank canvas instead.
    if (!programLinked(demo.shaders->program))
        return fail("A shader failed to build.");
    fitCanvasToPage(true);

    const double frozenSeconds = pageFrozenSeconds();
    if (frozenSeconds >= 0.0) {
        demo.frozenFrame = startTimelineAt(frozenSeconds);
        drawFrame(demo.frozenFrame);
    } else {
        drawFrame(startTimelineAt(pageFromSeconds()));
    }
    pageReady();
    return true;
}

void runWebDemo()
{
    // Zero: at the browser's own rate, through requestAnimationFrame.
    emscripten_set_main_loop(frame, 0, false);
}

extern "C" EMSCRIPTEN_KEEPALIVE void kaleidorReplay()
{
    restartAt(demo.timeline, 0.0);
}

extern "C" EMSCRIPTEN_KEEPALIVE double kaleidorSeek(double seconds)
{
    // Drawn at once: a paused page draws no frame of its own, and a playing one goes on from it.
    const std::int64_t first = restartAt(demo.timeline, seconds);
    drawFrame(first);
    return static_cast<double>(first);
}
