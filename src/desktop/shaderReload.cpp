#include "desktop/shaderReload.h"

#include "demo/sceneTimeline.h"
#include "render/rendererSetup.h"

namespace {

// Installs a program that linked in place of the old one, whose teardown then runs.
void takeOver(std::unique_ptr<ShaderProgram>& shaders, std::unique_ptr<ShaderProgram> rebuilt)
{
    switchSpriteProgram(rebuilt->program);
    uploadCameraMatrix(uploadedCamera());
    shaders = std::move(rebuilt);
}

} // namespace

void reloadShaders(std::unique_ptr<ShaderProgram>& shaders, const std::filesystem::path& vertexPath,
                   const std::filesystem::path& fragmentPath, std::ostream& out, std::ostream& err)
{
    auto rebuilt = std::make_unique<ShaderProgram>(vertexPath.string(), fragmentPath.string());
    const bool linked = programLinked(rebuilt->program);
    if (linked)
        takeOver(shaders, std::move(rebuilt));
    else
        rebuilt.reset();
    // A teardown detaches the geometry stage there is none of, which leaves an error flag; it
    // is dropped, as the start-up drops its own, so the window library does not report it.
    glGetError();
    if (linked)
        out << "Shaders reloaded" << std::endl;
    else
        err << "Shaders not reloaded: drawing on with the ones before" << std::endl;
}
