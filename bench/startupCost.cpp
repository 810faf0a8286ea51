/*
 * Measures the demo's start-up in a fresh process by doing its steps one by one and reading the
 * clock between them. runStartupCost then draws a frame in each scene, reads the memory, and times
 * the building of the instance fields against plain identity matrices. The fields are built in the
 * middle of initRenderer, so two GL entry points are swapped for timing hooks during that call.
 * runBareProgram opens the same window and music without the demo's drawing, as the memory
 * baseline.
 */
#include "startupCost.h"

#include "alternatingMedian.h"
#include "benchGl.h"
#include "demo/sceneTimeline.h"
#include "demoWindow.h"
#include "desktop/windowEvents.h"
#include "render/fieldBuffers.h"
#include "render/glEntryPoints.h"
#include "render/rendererSetup.h"
#include "render/shaderProgram.h"
#include "render/spritePasses.h"
#include "render/textureLoading.h"
#include "scene/instanceFields.h"

#include <SFML/Audio/Music.hpp>
#include <glm/mat4x4.hpp>

#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// buildInstanceFields runs inside initRenderer, right after the vertex array is bound and
// right before the clear colour is set: those two calls bracket it.
double fieldsStart = 0;
double fieldsEnd = 0;
// The true entry points, saved before the hooks go in. The hooks call through them, so both must
// be set before initRenderer runs.
PFNGLBINDVERTEXARRAYPROC realBindVertexArray = nullptr;
PFNGLCLEARCOLORPROC realClearColor = nullptr;

// The clock starts after the real call, so the binding itself is not charged to the fields. If it
// is called more than once, the last call counts.
void bindVertexArrayThenStartClock(GLuint array)
{
    realBindVertexArray(array);
    fieldsStart = secondsNow();
}

// The clock stops before the real call, which leaves the cost of setting the colour to the rest of
// the renderer.
void stopClockThenClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    fieldsEnd = secondsNow();
    realClearColor(red, green, blue, alpha);
}

// Linux gives ru_maxrss in KiB, hence the 1024. It is a high-water mark that never falls during
// the life of the process.
double peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0;
}

// The first two numbers of statm are the total and the resident size, both in pages; only the
// second is used.
double residentBytesNow()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// An empty assembly statement that claims to read memory through the pointer. Without it the
// compiler could drop the filling of vectors nobody reads.
void keepWritten(const void* data)
{
    asm volatile("" : : "r"(data) : "memory");
}

// The floor for the fields' build on the CPU side: three arrays of fieldSize matrices allocated
// and written, with no computing and no GL.
void writeIdentities()
{
    std::vector<glm::mat4> sphere(fieldSize, glm::mat4(1.0f));
    std::vector<glm::mat4> gauss(fieldSize, glm::mat4(1.0f));
    std::vector<glm::mat4> cube(fieldSize, glm::mat4(1.0f));
    keepWritten(sphere.data());
    keepWritten(gauss.data());
    keepWritten(cube.data());
}

// One array is filled and uploaded three times, so compared with writeIdentities this has a third
// of the writing but adds the GL copies.
void writeAndUploadIdentities()
{
    std::vector<glm::mat4> identities(fieldSize, glm::mat4(1.0f));
    GLuint buffers[3] = {};
    for (GLuint& buffer : buffers) {
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, fieldSize * sizeof(glm::mat4), identities.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // Waits for the uploads, so that their cost falls inside the measured time.
    benchGl.glFinish();
    benchGl.glDeleteBuffers(3, buffers);
}

void rebuildInstanceFields()
{
    // buildInstanceFields puts new buffer names in these globals, so the old ones are kept first
    // and deleted afterwards. Without this each repetition would leak five buffers.
    GLuint previous[] = {spriteQuad, sphereField, gaussField, cubeField, creditsTransform};
    buildInstanceFields();
    benchGl.glFinish();
    benchGl.glDeleteBuffers(5, previous);
}

void print(const char* key, double value)
{
    std::printf("%s %.9g\n", key, value);
}

} // namespace

int runStartupCost()
{
    const double entry = secondsNow();
    enterAssetsDirectory();
    sf::RenderWindow window;
    openBenchWindow(window);
    const double windowReady = secondsNow();
    ShaderProgram shaders("vertex_shd.vert", "frag_shd.frag");
    const double shadersReady = secondsNow();

    ballTexture = loadTexture("pallo1.png");
    creditsTexture = loadTexture("authors.png");
    const double texturesReady = secondsNow();

    realBindVertexArray = glEntryPoints.glBindVertexArray;
    realClearColor = glEntryPoints.glClearColor;
    glEntryPoints.glBindVertexArray = &bindVertexArrayThenStartClock;
    glEntryPoints.glClearColor = &stopClockThenClearColor;
    initRenderer(shaders.program);
    glGetError();
    // Put back at once, so that later calls in the frames do not move the two clock readings.
    glEntryPoints.glBindVertexArray = realBindVertexArray;
    glEntryPoints.glClearColor = realClearColor;
    const double rendererReady = secondsNow();

    sf::Clock demoClock;
    sf::Music music;
    music.openFromFile("velmorine.ogg");
    music.play();
    const double musicReady = secondsNow();

    int sceneState = 0;
    drainWindowEvents(window);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    stepTimeline(demoClock.getElapsedTime().asSeconds(), sceneState);
    window.display();
    benchGl.glFinish();
    const double firstFrame = secondsNow();

    // initRenderer's share is split: the fields, and the rest (interface, projection, state).
    const double fields = fieldsEnd - fieldsStart;
    print("startup.window", windowReady - entry);
    print("startup.shaders", shadersReady - windowReady);
    print("startup.textures", texturesReady - shadersReady);
    print("startup.fields", fields);
    // The two renderer figures add up to the whole step: with 0.30 s for initRenderer and 0.25 s
    // for the fields, the rest is 0.05 s. All the parts together make startup.total.
    print("startup.rendererRest", rendererReady - texturesReady - fields);
    print("startup.music", musicReady - rendererReady);
    print("startup.firstFrame", firstFrame - musicReady);
    print("startup.total", firstFrame - entry);

    for (float seconds : {10.0f, 30.0f, 44.0f, 54.0f, 67.5f, 80.0f}) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        stepTimeline(seconds, sceneState);
        window.display();
        benchGl.glFinish();
    }
    // Read before the comparison below, whose extra matrices could raise a peak that cannot come
    // down again.
    print("memory.peak", peakResidentBytes());
    print("memory.afterFrames", residentBytesNow());

    const std::vector<FrameCost> costs =
        alternatingMedians({{"fields", {}, &rebuildInstanceFields, 1},
                            {"identities", {}, &writeIdentities, 1},
                            {"identitiesUploaded", {}, &writeAndUploadIdentities, 1}},
                           5);
    print("fields.rebuild", costs[0].wallSeconds);
    print("fields.identities", costs[1].wallSeconds);
    print("fields.identitiesUploaded", costs[2].wallSeconds);
    return 0;
}

int runBareProgram()
{
    enterAssetsDirectory();
    sf::RenderWindow window;
    openBenchWindow(window);
    sf::Music music;
    music.openFromFile("velmorine.ogg");
    music.play();
    // Seven frames, as many as runStartupCost presents before it reads its peak: the first one and
    // six scenes.
    for (int frame = 0; frame < 7; ++frame) {
        drainWindowEvents(window);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        window.display();
        benchGl.glFinish();
    }
    print("memory.bare", peakResidentBytes());
    return 0;
}
