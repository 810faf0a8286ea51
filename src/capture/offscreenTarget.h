#pragma once

#include "encoding/frameWriter.h"

#include <cstdint>
#include <optional>
#include <string>

// A framebuffer of the capture's own with the window's settings, 4 samples with a depth buffer,
// and a single-sample one it is resolved into for reading back. Needs a current GL context
// with the offscreen entry points loaded.
class OffscreenTarget
{
public:
    static std::optional<OffscreenTarget> create(int width, int height, std::string& error);
    ~OffscreenTarget();
    OffscreenTarget(OffscreenTarget&& other) noexcept;
    OffscreenTarget& operator=(OffscreenTarget&&) = delete;
    OffscreenTarget(const OffscreenTarget&) = delete;

    // Makes the multisampled framebuffer the one drawn into. Where the GL can, it is drawn with
    // the origin at the top left, as the GL draws into a window: the window's samples then fall
    // where the framebuffer's do, and a frame comes out the same, byte for byte.
    void bindForDrawing() const;

    // Makes the window's framebuffer the one drawn into again, with the usual origin.
    void unbind() const;

    // Resolves what was drawn and reads it into `rgba` (width * height * 4 bytes, in rowOrder());
    // the multisampled framebuffer stays bound for drawing.
    void readFrame(std::uint8_t* rgba) const;

    // Top row first when drawn with the top-left origin, else bottom row first.
    RowOrder rowOrder() const;

    int width() const { return frameWidth; }
    int height() const { return frameHeight; }

private:
    OffscreenTarget(int width, int height) : frameWidth(width), frameHeight(height) {}

    int frameWidth;
    int frameHeight;
    unsigned multisampled = 0;
    unsigned resolved = 0;
    unsigned renderbuffers[3] = {}; // multisampled colour and depth, resolved colour
};

// The widest and tallest framebuffer the GL takes.
int largestFramebufferSide();

// The most samples a pixel the GL's renderbuffers take, and the number the target draws with.
int mostFramebufferSamples();
constexpr int targetSamples = 4;

// Why the GL cannot make a target of this size, though the size is within the limits above: a
// GL may hold no single buffer that large (llvmpipe). Only when a small target can be made, so
// the size is the cause; nothing otherwise. For after a failed OffscreenTarget::create.
std::optional<std::string> targetSizeRefusal(int width, int height);
