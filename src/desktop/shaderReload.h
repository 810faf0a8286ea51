#pragma once

#include "render/shaderProgram.h"

#include <filesystem>
#include <memory>
#include <ostream>

// Builds a new program from the two shader files. One that links takes the place of `shaders`
// for the passes, set up as at start-up and with the camera the old one had, and "Shaders
// reloaded" goes on `out`. One that does not has had its logs written by the build; it goes,
// one line on `err` says the old program stays, and the picture goes on with that.
void reloadShaders(std::unique_ptr<ShaderProgram>& shaders, const std::filesystem::path& vertexPath,
                   const std::filesystem::path& fragmentPath, std::ostream& out, std::ostream& err);
