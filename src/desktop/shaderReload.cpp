#include "desktop/shaderReload.h"

#include "demo/sceneTimeline.h"
#include "render/rendererSetup.h"

void reloadShaders(std::unique_ptr<ShaderProgram>& shaders, const std::filesystem::path& vertexPath,
                   const std::filesystem::path& fragmentPath, std::ostream& out, std::ostream& err)
{
    auto rebuilt = std::make_unique<ShaderProgram>(vertexPath.string(), fragmentPath.string());
    if (!programLinked(rebuilt->program)) {
        err << "Shaders not reloaded: drawing on with the ones before" << std::endl;
        return;
    }
    switchSpriteProgram(rebuilt->program);
    uploadCameraMatrix(uploadedCamera());
    // The old program's teardown, now that nothing draws with it.
    shaders = std::move(rebuilt);
    out << "Shaders reloaded" << std::endl;
}
