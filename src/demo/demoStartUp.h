#pragma once

#include "demo/pictureViewport.h"
#include "render/shaderProgram.h"

#include <filesystem>
#include <memory>
#include <string>

// The demo's start-up once its GL context is current and the entry points are loaded, in its
// fixed order: the viewport (the picture's place in the framebuffer), the shader program, the
// two sprite textures, the renderer set-up with every buffer, and then the pending GL error is
// dropped. Failures are reported on the streams by the steps themselves, and the start-up goes
// on. The program lives as long as the result.
std::unique_ptr<ShaderProgram> startDemoRenderer(const std::filesystem::path& assetsDirectory,
                                                 PictureViewport viewport = demoPictureViewport);
