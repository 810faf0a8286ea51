#include "support/demoStartUp.h"

#include "render/rendererSetup.h"
#include "render/shaderProgram.h"
#include "render/spritePasses.h"
#include "render/textureLoading.h"
#include "support/glTestContext.h"

#include <string>

void startDemoRendererOnce()
{
    static const bool started = [] {
        glTestWindow().setActive(true);
        const std::string assets = KALEIDOR_ASSETS_DIR;
        glViewport(0, 0, 1280, 720);
        // Never destroyed: the program lives as long as the test executable's context.
        // Held by a static, so the leak checker sees it still in use.
        static auto* shaders =
            new ShaderProgram(assets + "/vertex_shd.vert", assets + "/frag_shd.frag");
        ballTexture = loadTexture(assets + "/pallo1.png");
        creditsTexture = loadTexture(assets + "/authors.png");
        initRenderer(shaders->program);
        glGetError();
        return true;
    }();
    (void)started;
}

void DemoOnGlTest::SetUp()
{
    GlTest::SetUp();
    startDemoRendererOnce();
    savedState.emplace();
}

void DemoOnGlTest::TearDown()
{
    savedState.reset();
    GlTest::TearDown();
}
