#include "support/demoStartUp.h"

#include "demo/demoStartUp.h"
#include "support/glTestContext.h"

void startDemoRendererOnce()
{
    static const bool started = [] {
        glTestWindow().setActive(true);
        // Never destroyed: the program lives as long as the test executable's context.
        // Held by a static, so the leak checker sees it still in use.
        static auto* shaders = startDemoRenderer(KALEIDOR_ASSETS_DIR).release();
        (void)shaders;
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
