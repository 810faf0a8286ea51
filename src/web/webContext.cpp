/*
 * Opens a WebGL2 context on the page's canvas and keeps the canvas's pixel size, the projection
 * and the viewport in step with its layout size. The context must be opened first, since the
 * fitting makes GL calls through the current context.
 */
#include "web/webContext.h"

#include "render/glEntryPoints.h"
#include "render/rendererSetup.h"
#include "web/webGlEntryPoints.h"

#include <cmath>
#include <emscripten/html5.h>

namespace {

constexpr const char* canvasSelector = "#canvas";

} // namespace

bool openWebGlContext()
{
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    // Opaque, so the page never shows through where the demo clears to alpha 0.
    attributes.alpha = false;
    attributes.depth = true;
    attributes.stencil = true;
    attributes.antialias = true;
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context(canvasSelector, &attributes);
    // Failure comes back as zero or a negative handle. The entry points are loaded only once the
    // context is current.
    if (context <= 0 || emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS)
        return false;
    loadWebGlEntryPoints();
    return true;
}

bool fitCanvasToPage(bool always)
{
    double cssWidth = 0.0;
    double cssHeight = 0.0;
    emscripten_get_element_css_size(canvasSelector, &cssWidth, &cssHeight);
    const double ratio = emscripten_get_device_pixel_ratio();
    // Rounded to whole pixels: 333.3 CSS pixels at a ratio of 1.5 make 499.95, so 500.
    const int width = static_cast<int>(std::lround(cssWidth * ratio));
    const int height = static_cast<int>(std::lround(cssHeight * ratio));
    int currentWidth = 0;
    int currentHeight = 0;
    emscripten_get_canvas_element_size(canvasSelector, &currentWidth, &currentHeight);
    // A canvas without area is left alone even when always is set, which also keeps a zero height
    // out of the projection's aspect.
    if (width <= 0 || height <= 0 || (!always && width == currentWidth && height == currentHeight))
        return false;
    emscripten_set_canvas_element_size(canvasSelector, width, height);
    // As the desktop window does on a resize: the projection first, then the viewport.
    updateProjection(static_cast<unsigned>(width), static_cast<unsigned>(height));
    glViewport(0, 0, width, height);
    return true;
}
