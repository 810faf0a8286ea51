/*
 * Picks one of six scenes from the elapsed seconds and moves the camera, the pass clock and the
 * drawing along for it. Advancing, drawing and uploading are separate steps that share modelView,
 * shaderTime and the camera uniform, so a caller can advance many frames without drawing them.
 * stepTimeline runs them in that order, so a pass draws with the clock just moved but the camera
 * of the frame before. Some cameras build on the previous matrix, so their frames must be advanced
 * one by one.
 */
#include "demo/sceneTimeline.h"

#include "render/fieldBuffers.h"
#include "render/glEntryPoints.h"
#include "render/rendererSetup.h"
#include "render/spritePasses.h"

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/trigonometric.hpp>

#include <cmath>

glm::mat4 modelView = glm::mat4(1.0f);

namespace {

// A copy of what the uniform holds, so reading it back needs no GL query; uploadCameraMatrix sets
// both together.
glm::mat4 cameraInUniform = glm::mat4(0.0f);

const glm::vec3 xAxis(1.0f, 0.0f, 0.0f);
const glm::vec3 yAxis(0.0f, 1.0f, 0.0f);

glm::mat4 translation(float x, float y, float z)
{
    return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z));
}

// Turns a little more each frame as the clock climbs: the turn compounds on the last camera.
void spiralThroughBall()
{
    // The clock counts as degrees here: at shaderTime 2 this frame adds a 2 degree turn, and the
    // step of -1 then follows the turned z axis.
    modelView = glm::rotate(modelView, glm::radians(shaderTime), yAxis);
    modelView = glm::translate(modelView, glm::vec3(0.0f, 0.0f, -1.0f));
}

void swingAroundGauss()
{
    const float sine = std::sin(shaderTime);
    const float cosine = std::cos(shaderTime);
    // Rebuilt from the identity, so only the clock matters: at shaderTime 0 there is no turn and
    // the offset is (0, 25, 50).
    modelView = glm::rotate(glm::mat4(1.0f), glm::radians(100.0f * shaderTime), xAxis);
    modelView = glm::translate(modelView, glm::vec3(50.0f * sine, 25.0f * cosine, 50.0f * cosine));
}

void driftAlongX(int& sceneState)
{
    if (sceneState != driftAlongXSetUp) {
        modelView = glm::mat4(1.0f);
        sceneState = driftAlongXSetUp;
    }
    modelView = glm::translate(modelView, glm::vec3(1.0f, 0.0f, 0.0f));
}

void flyAlongZ(int& sceneState)
{
    // The move below also runs on the set-up frame, so the first camera of this scene is at z =
    // -499.
    if (sceneState != flyAlongZSetUp) {
        modelView = translation(0.0f, 0.0f, -500.0f);
        sceneState = flyAlongZSetUp;
    }
    modelView = glm::translate(modelView, glm::vec3(0.0f, 0.0f, 1.0f));
}

void orbitCube()
{
    const float sine = std::sin(shaderTime);
    const float cosine = std::cos(shaderTime);
    const glm::vec3 eye(25.0f * sine, 25.0f * cosine, 25.0f * cosine);
    // Sine and cosine are never both 0, so the eye never lines up with yAxis, where lookAt has no
    // answer.
    modelView = translation(0.0f, 0.0f, -200.0f) * glm::lookAt(eye, glm::vec3(0.0f), yAxis);
}

} // namespace

int sceneAt(float elapsedSeconds)
{
    // Strictly below each bound: a moment on a bound belongs to the later scene.
    if (elapsedSeconds < 20.0f)
        return 1;
    if (elapsedSeconds < 40.0f)
        return 2;
    if (elapsedSeconds < 48.0f)
        return 3;
    if (elapsedSeconds < 60.0f)
        return 4;
    if (elapsedSeconds < 75.0f)
        return 5;
    return 6;
}

int advanceTimeline(float elapsedSeconds, int& sceneState)
{
    // Each camera reads the clock the previous frame's pass left; the pass clock then moves on
    // for the pass this frame draws.
    const int scene = sceneAt(elapsedSeconds);
    switch (scene) {
    case 1:
        spiralThroughBall();
        break;
    case 2:
        swingAroundGauss();
        break;
    case 3:
        driftAlongX(sceneState);
        break;
    case 4:
        flyAlongZ(sceneState);
        break;
    case 5:
        orbitCube();
        break;
    default:
        modelView = glm::mat4(1.0f);
        break;
    }
    if (scene != creditsScene)
        advanceShaderTime();
    return scene;
}

void drawScenePass(int scene)
{
    switch (scene) {
    case 1:
        drawFieldSprites(sphereField);
        break;
    case 2:
    case 3:
    case 4:
        drawFieldSprites(gaussField);
        break;
    case 5:
        drawFieldSprites(cubeField);
        break;
    default:
        drawCredits();
        break;
    }
}

void uploadCamera()
{
    uploadCameraMatrix(modelView);
}

void uploadCameraMatrix(const glm::mat4& camera)
{
    cameraInUniform = camera;
    // glUniformMatrix4fv writes to the program in use, so spriteProgram is bound first.
    glUseProgram(spriteProgram);
    glUniformMatrix4fv(modelViewMatrixLocation, 1, GL_FALSE, glm::value_ptr(cameraInUniform));
    glUseProgram(0);
}

const glm::mat4& uploadedCamera()
{
    return cameraInUniform;
}

const char* sceneName(int scene)
{
    static const char* const names[] = {"ball cloud",      "Gaussian swing", "Gaussian drift",
                                        "Gaussian flight", "cube orbit",     "credits"};
    // Scenes count from 1: scene 5 reads names[4], and a number outside 1 to 6 gives an empty
    // string.
    return scene >= 1 && scene <= creditsScene ? names[scene - 1] : "";
}

void stepTimeline(float elapsedSeconds, int& sceneState)
{
    drawScenePass(advanceTimeline(elapsedSeconds, sceneState));
    // The pass just drawn used the camera uploaded last frame; this one shows in the next.
    uploadCamera();
}
