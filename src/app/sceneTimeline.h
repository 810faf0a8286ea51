#pragma once

#include <glm/mat4x4.hpp>

// The camera, changed and uploaded only by stepTimeline.
extern glm::mat4 modelView;

// Values of sceneState: which one-time scene set-up has run. The entry function starts it at 0.
constexpr int driftAlongXSetUp = 2; // scene 3 has reset the camera to the identity
constexpr int flyAlongZSetUp = 3;   // scene 4 has put the camera at z = -500

// The scene (1 to 6) shown at this many seconds into the run.
int sceneAt(float elapsedSeconds);

// Picks the scene for this moment, moves the camera, draws that scene's one pass and uploads the
// camera. sceneState remembers which one-time scene set-up has run.
void stepTimeline(float elapsedSeconds, int& sceneState);
