#pragma once

// Reading the GL calls of a traced run of the real program, as `apitrace dump` lists them.
#include <string>
#include <vector>

// The numbers a traced upload sends: "value = {1, 0, 0.5}" for a matrix, "v0 = 0.5" for a float.
std::vector<float> tracedValues(const std::string& call);

// The location a traced program's glGetUniformLocation gave for a name; "?" if it never asked.
std::string tracedLocation(const std::vector<std::string>& calls, const std::string& name);

// Whether the call is `function` uploading to that location.
bool isUpload(const std::string& call, const std::string& function, const std::string& location);

// What one frame drew, as its pass saw it: the instance buffer bound, the pass clock uploaded,
// and the camera in the uniform at the draw (uploaded this frame or earlier), each as the
// trace wrote it.
struct TracedFrame
{
    std::string buffer;
    std::string clock;
    std::string camera;
    bool operator==(const TracedFrame&) const = default;
};

// Every frame of the trace that drew, in order, up to each buffer swap.
std::vector<TracedFrame> tracedFrames(const std::vector<std::string>& calls);

// The frames with each run of equal ones (a held picture drawn again) cut to one.
std::vector<TracedFrame> withoutRepeats(const std::vector<TracedFrame>& frames);
