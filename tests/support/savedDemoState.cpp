/*
 * Copies the renderer's process-wide GL names, shader locations, clock and camera into an object,
 * and assigns them back when it goes. It makes no GL calls, so the contents of a buffer or texture
 * changed meanwhile stay changed.
 */
#include "support/savedDemoState.h"

#include "demo/sceneTimeline.h"
#include "render/fieldBuffers.h"
#include "render/rendererSetup.h"
#include "render/spritePasses.h"

SavedDemoState::SavedDemoState()
    : program(spriteProgram), modelViewLocation(modelViewMatrixLocation),
      trMatrix(trMatrixLocation), position(positionLocation), texcoord(texcoordLocation),
      rgbTint(rgbTintLocation), time(timeLocation), quad(spriteQuad), sphere(sphereField),
      gauss(gaussField), cube(cubeField), credits(creditsTransform), ball(ballTexture),
      creditsCard(creditsTexture), clock(shaderTime), camera(modelView)
{}

SavedDemoState::~SavedDemoState()
{
    // Each global the constructor copies needs its line here; one left out would carry a test's
    // value into the next.
    spriteProgram = program;
    modelViewMatrixLocation = modelViewLocation;
    trMatrixLocation = trMatrix;
    positionLocation = position;
    texcoordLocation = texcoord;
    rgbTintLocation = rgbTint;
    timeLocation = time;
    spriteQuad = quad;
    sphereField = sphere;
    gaussField = gauss;
    cubeField = cube;
    creditsTransform = credits;
    ballTexture = ball;
    creditsTexture = creditsCard;
    shaderTime = clock;
    modelView = camera;
}
