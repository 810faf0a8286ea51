/*
 * Expands the function list once more to fill the shared table, looking each entry up by its own
 * name.
 */
#include "support/glQueries.h"

#include <SFML/Window/Context.hpp>

TestGlQueries testGl;

void loadTestGlQueries()
{
#define KALEIDOR_TEST_GL_RESOLVE(name, type)                                                       \
    testGl.name = reinterpret_cast<type>(sf::Context::getFunction(#name));
    KALEIDOR_TEST_GL_FUNCTIONS(KALEIDOR_TEST_GL_RESOLVE)
#undef KALEIDOR_TEST_GL_RESOLVE
}
