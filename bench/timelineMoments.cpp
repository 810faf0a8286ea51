/*
 * Finds the timeline's state in the middle of each scene and lets a benchmark return to it.
 * middleOfEachScene plays every frame up to the last moment, since the state builds up from frame
 * to frame; restoreMoment then puts a saved state back into the renderer's globals, and demoFrame
 * draws from there.
 */
#include "timelineMoments.h"

#include "benchGl.h"
#include "demo/sceneTimeline.h"
#include "render/rendererSetup.h"
#include "render/spritePasses.h"

namespace {

void skipDraw(GLenum, GLint, GLsizei, GLsizei) {}

} // namespace

std::vector<TimelineMoment> middleOfEachScene()
{
    const float middles[] = {10.0f, 30.0f, 44.0f, 54.0f, 67.5f, 80.0f};
    const auto realDraw = glEntryPoints.glDrawArraysInstanced;
    glEntryPoints.glDrawArraysInstanced = &skipDraw;
    std::vector<TimelineMoment> moments;
    int sceneState = 0;
    for (int frame = 0; moments.size() < std::size(middles); ++frame) {
        const float elapsedSeconds = float(frame) / 60.0f;
        // The state is saved before this frame's step, so that demoFrame performs that very step
        // after a restore. The middle at 67.5 s is reached at frame 4050. The middles must ascend.
        if (elapsedSeconds >= middles[moments.size()]) {
            moments.push_back(
                {int(moments.size()) + 1, elapsedSeconds, modelView, shaderTime, sceneState});
        }
        stepTimeline(elapsedSeconds, sceneState);
    }
    glEntryPoints.glDrawArraysInstanced = realDraw;
    return moments;
}

void restoreMoment(const TimelineMoment& moment, int& sceneState)
{
    modelView = moment.modelView;
    shaderTime = moment.shaderTime;
    sceneState = moment.sceneState;
    glBindVertexArray(vertexArray);
    // glUniformMatrix4fv writes to the program in use, so it has to be installed first.
    glUseProgram(spriteProgram);
    glUniformMatrix4fv(modelViewMatrixLocation, 1, GL_FALSE, &modelView[0][0]);
    glUseProgram(0);
}

void demoFrame(const TimelineMoment& moment, int& sceneState)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    stepTimeline(moment.elapsedSeconds, sceneState);
    benchGl.glFinish();
}
