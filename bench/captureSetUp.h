#pragma once

#include "capture/captureContext.h"
#include "capture/offscreenTarget.h"
#include "render/shaderProgram.h"

#include <memory>
#include <optional>

// The benchmark's children set up as the capture does, at 1280 x 720, with the assets of the
// source tree. Each step names its failure on standard error.

// The capture's own context, current, with the entry points loaded; null when it failed.
std::unique_ptr<CaptureContext> openCaptureContext();

// The 4-sample target and the demo's renderer, bound and projected for drawing; nothing when
// the target cannot be made. `shaders` keeps the program alive.
std::optional<OffscreenTarget> startCaptureRenderer(std::unique_ptr<ShaderProgram>& shaders);
