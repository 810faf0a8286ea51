#pragma once

// Where the demo's 16:9 picture goes in a framebuffer: the largest 16:9 rectangle that fits,
// centred, in pixels from the bottom left as glViewport takes them. What lies outside it stays
// the clear colour, black: a clear is not bounded by the viewport, so it clears the bars too.
struct PictureViewport
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const PictureViewport&) const = default;
};

// The picture's own size, which fills a 1280 x 720 framebuffer exactly.
inline constexpr PictureViewport demoPictureViewport{0, 0, 1280, 720};

PictureViewport fitPicture(unsigned framebufferWidth, unsigned framebufferHeight);
