#pragma once

#include <glm/mat4x4.hpp>

#include <vector>

// Everything a frame of the timeline depends on, so a batch of frames can start again from the
// same moment: the clock reading, the camera (also as uploaded), the shader clock, the scene
// set-up state.
struct TimelineMoment
{
    int scene = 0;
    float elapsedSeconds = 0;
    glm::mat4 modelView{1.0f};
    float shaderTime = 0;
    int sceneState = 0;
};

// Plays the timeline from its start at the rate a display refresh of 60 Hz gives the demo,
// with the draws switched off, and keeps the moment at the middle of each of the six scenes.
std::vector<TimelineMoment> middleOfEachScene();

// Puts the timeline back at a moment, its camera uploaded to the program installed now.
void restoreMoment(const TimelineMoment& moment, int& sceneState);

// One frame of the demo without the present: clear, the timeline step, and a glFinish so that
// the driver's work is counted.
void demoFrame(const TimelineMoment& moment, int& sceneState);
