#pragma once

#include "render/glEntryPoints.h"

#include <SFML/Graphics/RenderWindow.hpp>
#include <gtest/gtest.h>

// One 1280 x 720 window with the demo's context settings, made on first use, with the entry
// points loaded. It lives for the whole test executable, on the X server in DISPLAY.
sf::RenderWindow& glTestWindow();

// Base for tests on the real GL: the context is current and every entry points at the driver;
// whatever a test pointed elsewhere is put back afterwards.
class GlTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

private:
    GlEntryPoints savedEntryPoints;
};
