/*
 * Readies OpenGL for the demo's drawing: viewport, shader program, the two textures kept in shared
 * variables, then the renderer, which needs the program. A GL context must already be current.
 */
#include "demo/demoStartUp.h"

#include "demo/assetLocation.h"
#include "render/glEntryPoints.h"
#include "render/rendererSetup.h"
#include "render/spritePasses.h"
#include "render/textureLoading.h"

std::unique_ptr<ShaderProgram> startDemoRenderer(const std::filesystem::path& assetsDirectory,
                                                 PictureViewport viewport)
{
    glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    auto shaders = std::make_unique<ShaderProgram>(assetPath(assetsDirectory, "vertex_shd.vert"),
                                                   assetPath(assetsDirectory, "frag_shd.frag"));
    ballTexture = loadTexture(assetPath(assetsDirectory, "pallo1.png"));
    creditsTexture = loadTexture(assetPath(assetsDirectory, "authors.png"));
    initRenderer(shaders->program);
    // Reading the error also clears it, so one left by the set-up is not returned by a later
    // check.
    glGetError();
    return shaders;
}
