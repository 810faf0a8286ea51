#pragma once

#include "support/glTestContext.h"
#include "support/savedDemoState.h"

#include <optional>

// The demo's own start-up on the test window: the shader program and textures from assets/, then
// initRenderer, so a test can step the real frame functions on the real GL.
// Runs once per test executable; needs glTestWindow()'s context current (GlTest::SetUp does it).
void startDemoRendererOnce();

// Base for tests that step the real passes and timeline on the real GL: the demo's start-up has
// run, and whatever a test changes of the demo's process-wide state is put back afterwards.
class DemoOnGlTest : public GlTest
{
protected:
    void SetUp() override;
    void TearDown() override;

private:
    // Saved after the start-up, so that what is put back is its names, not the zeros before.
    std::optional<SavedDemoState> savedState;
};
