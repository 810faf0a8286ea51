#include "app/sceneTimeline.h"

// Placeholder until the timeline lands.
glm::mat4 modelView = glm::mat4(1.0f);

void stepTimeline(float, int&) {}
