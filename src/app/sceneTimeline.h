#pragma once

#include <glm/mat4x4.hpp>

// The camera, changed and uploaded only by stepTimeline.
extern glm::mat4 modelView;

// Picks the scene for this moment, moves the camera, draws that scene's one pass and uploads the
// camera. sceneState remembers which one-time scene set-up has run.
void stepTimeline(float elapsedSeconds, int& sceneState);
