/*
 * Opens the GL context and then makes the 1280 x 720 target and renderer that draw in it. The
 * order is fixed: the second step issues GL calls, which need the first step's context to be
 * current.
 */
#include "captureSetUp.h"

#include "demo/demoStartUp.h"
#include "render/glEntryPoints.h"
#include "render/rendererSetup.h"

#include <cstdio>

namespace {

constexpr int width = 1280;
constexpr int height = 720;

} // namespace

std::unique_ptr<CaptureContext> openCaptureContext()
{
    std::string error;
    std::unique_ptr<CaptureContext> context = CaptureContext::open(false, error);
    if (!context)
        std::fprintf(stderr, "%s\n", error.c_str());
    return context;
}

std::optional<OffscreenTarget> startCaptureRenderer(std::unique_ptr<ShaderProgram>& shaders)
{
    std::string error;
    std::optional<OffscreenTarget> target = OffscreenTarget::create(width, height, error);
    // Tested before the renderer starts, so a failure leaves `shaders` as the caller passed it.
    if (!target) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return std::nullopt;
    }
    shaders = startDemoRenderer(KALEIDOR_ASSETS_DIR);
    target->bindForDrawing();
    glViewport(0, 0, width, height);
    updateProjection(width, height);
    return target;
}
