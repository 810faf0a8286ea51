#pragma once

// The demo's own start-up on the test window: the shader program and textures from assets/, then
// initRenderer, so a test can step the real frame functions on the real GL.
// Runs once per test executable; needs glTestWindow()'s context current (GlTest::SetUp does it).
void startDemoRendererOnce();
