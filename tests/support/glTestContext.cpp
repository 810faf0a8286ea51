#include "support/glTestContext.h"

#include "support/glQueries.h"

sf::RenderWindow& glTestWindow()
{
    static sf::RenderWindow* window = [] {
        sf::ContextSettings settings;
        settings.depthBits = 32;
        settings.stencilBits = 1;
        settings.antialiasingLevel = 4;
        settings.majorVersion = 3;
        settings.minorVersion = 3;
        // Never destroyed: the GL objects of every test end with the process.
        auto* made = new sf::RenderWindow(sf::VideoMode(1280, 720, 32), "Kaleidor tests",
                                          sf::Style::Titlebar, settings);
        made->setActive(true);
        loadGlEntryPoints();
        loadTestGlQueries();
        return made;
    }();
    return *window;
}

void GlTest::SetUp()
{
    glTestWindow().setActive(true);
    savedEntryPoints = glEntryPoints;
    while (glGetError() != GL_NO_ERROR) {
    }
}

void GlTest::TearDown()
{
    glEntryPoints = savedEntryPoints;
    // A pending error would make the window library report it at its next context switch.
    while (glGetError() != GL_NO_ERROR) {
    }
}
