/*
 * Picks uniform uploads and drawn frames out of the text of a GL call trace. tracedFrames first
 * looks up the locations of two uniforms, then walks the calls once in order, carrying the bound
 * buffer, clock and camera forward until a buffer swap closes a frame. Matching is on the exact
 * spelling of the lines, so it depends on their argument names and spacing.
 */
#include "support/tracedCalls.h"

#include <regex>

std::vector<float> tracedValues(const std::string& call)
{
    std::vector<float> values;
    auto open = call.find("value = ");
    if (open == std::string::npos)
        open = call.find("v0 = ");
    if (open == std::string::npos)
        return values;
    static const std::regex number(R"(-?[0-9.]+(e[-+]?[0-9]+)?)");
    // Starts after the equals sign, so the 0 of "v0" is not read as a number.
    const std::string list = call.substr(call.find('=', open) + 1);
    for (auto it = std::sregex_iterator(list.begin(), list.end(), number);
         it != std::sregex_iterator(); ++it)
        values.push_back(std::stof(it->str()));
    return values;
}

std::string tracedLocation(const std::vector<std::string>& calls, const std::string& name)
{
    static const std::regex returned(R"(= (-?[0-9]+)$)");
    for (const std::string& call : calls) {
        std::smatch match;
        if (call.find("glGetUniformLocation") != std::string::npos &&
            call.find("\"" + name + "\"") != std::string::npos &&
            std::regex_search(call, match, returned))
            return match[1];
    }
    return "?";
}

bool isUpload(const std::string& call, const std::string& function, const std::string& location)
{
    // The comma ends the number, so location 1 does not match 12.
    return call.find(function + "(location = " + location + ",") != std::string::npos;
}

namespace {

// The text of what an upload sends: after its last "= ", up to the call's closing parenthesis.
std::string uploadedText(const std::string& call)
{
    // "glUniform1f(location = 3, v0 = 0.5)" gives "0.5".
    const auto at = call.rfind("= ");
    const auto end = call.rfind(')');
    if (at == std::string::npos || end == std::string::npos || end < at)
        return call;
    return call.substr(at + 2, end - at - 2);
}

} // namespace

std::vector<TracedFrame> tracedFrames(const std::vector<std::string>& calls)
{
    const std::string cameraLocation = tracedLocation(calls, "modelViewMatrix");
    const std::string clockLocation = tracedLocation(calls, "time");
    // Buffer 0 does not match, so unbinding leaves the last real buffer remembered.
    static const std::regex bound(
        R"(glBindBuffer\(target = GL_ARRAY_BUFFER, buffer = ([1-9][0-9]*)\))");
    std::vector<TracedFrame> frames;
    TracedFrame frame;
    std::string lastBound;
    std::string camera = "(none)";
    bool drew = false;
    for (const std::string& call : calls) {
        std::smatch match;
        if (std::regex_search(call, match, bound))
            lastBound = match[1];
        else if (isUpload(call, "glUniformMatrix4fv", cameraLocation))
            camera = uploadedText(call);
        else if (isUpload(call, "glUniform1f", clockLocation)) {
            // The pass binds its instance buffer, then sets its clock.
            frame.buffer = lastBound;
            frame.clock = uploadedText(call);
        } else if (call.find("glDrawArraysInstanced(") != std::string::npos) {
            // Taken at the draw, not at the upload; with several draws in a frame the last one
            // counts.
            frame.camera = camera;
            drew = true;
        } else if (call.find("glXSwapBuffers(") != std::string::npos && drew) {
            // A swap with no draw since the last recorded frame adds nothing. The frame's values
            // are not reset, so one that uploads no clock repeats the earlier one.
            frames.push_back(frame);
            drew = false;
        }
    }
    return frames;
}

std::vector<TracedFrame> withoutRepeats(const std::vector<TracedFrame>& frames)
{
    std::vector<TracedFrame> kept;
    // Only neighbours are compared: A, A, B, A becomes A, B, A.
    for (const TracedFrame& frame : frames)
        if (kept.empty() || !(kept.back() == frame))
            kept.push_back(frame);
    return kept;
}
