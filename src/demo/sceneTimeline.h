#pragma once

#include <glm/mat4x4.hpp>

// The camera, changed and uploaded only by stepTimeline.
extern glm::mat4 modelView;

// Values of sceneState: which one-time scene set-up has run. The entry function starts it at 0.
constexpr int driftAlongXSetUp = 2; // scene 3 has reset the camera to the identity
constexpr int flyAlongZSetUp = 3;   // scene 4 has put the camera at z = -500

// The scene (1 to 6) shown at this many seconds into the run.
int sceneAt(float elapsedSeconds);

// The last scene, which shows the credits and leaves the pass clock alone.
constexpr int creditsScene = 6;

// Moves one frame's state on without drawing: picks the scene for this moment, runs its one-time
// set-up, moves the camera and, in a field scene, the pass clock. Returns the scene.
// sceneState remembers which one-time scene set-up has run.
int advanceTimeline(float elapsedSeconds, int& sceneState);

// Draws the scene's one pass, with the camera uploaded last; the pass clock has already moved.
void drawScenePass(int scene);

// Uploads modelView as the camera the next pass draws with.
void uploadCamera();

// Uploads this matrix as the camera instead, such as the one a held picture was drawn with.
void uploadCameraMatrix(const glm::mat4& camera);

// The camera the uniform holds: the last one uploaded, the GL's zeros before the first. A program
// swapped in during the run is given it, so the picture goes on as it was.
const glm::mat4& uploadedCamera();

// What the scene shows, in a few words: "ball cloud", ..., "cube orbit", "credits".
const char* sceneName(int scene);

// One frame of the demo: advances the state, draws the scene's pass, uploads the camera.
void stepTimeline(float elapsedSeconds, int& sceneState);
