#include "support/glTestContext.h"

#include "desktop/demoWindowSettings.h"
#include "support/glQueries.h"

#include <SFML/Window/Context.hpp>

sf::RenderWindow& glTestWindow()
{
    static sf::RenderWindow* window = [] {
        // Never destroyed: the GL objects of every test end with the process.
        auto* made = new sf::RenderWindow(demoVideoMode, "Kaleidor tests", sf::Style::Titlebar,
                                          demoContextSettings());
        made->setActive(true);
        loadGlEntryPoints(sf::Context::getFunction);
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
