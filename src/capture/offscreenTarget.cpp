/*
 * Frames are drawn into a multisampled framebuffer, resolved by a blit into a single-sample one
 * and read from there, because glReadPixels cannot read multisampled storage. For each target the
 * order is create, bindForDrawing, the draw calls, readFrame as often as there are frames, then
 * unbind. Framebuffer bindings and the clip origin belong to the GL context, not to the object, so
 * making, reading or destroying a target changes what later GL calls draw into.
 */
#include "capture/offscreenTarget.h"

#include "capture/offscreenGl.h"
#include "render/glEntryPoints.h"

#include <algorithm>
#include <sstream>

namespace {

// As the window asks for: four samples, and a depth buffer of 32 bits, as the window gets on
// llvmpipe, so sprites at equal depths win the depth test as they do on screen.
constexpr GLsizei sampleCount = targetSamples;

} // namespace

// The smallest of the three limits counts: a renderbuffer side of 16384 with viewports up to 32768
// x 32768 gives 16384.
int largestFramebufferSide()
{
    GLint renderbufferSide = 0;
    GLint viewport[2] = {};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbufferSide);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    return std::min({renderbufferSide, viewport[0], viewport[1]});
}

int mostFramebufferSamples()
{
    GLint samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    return samples;
}

// The 64 x 64 probe is a temporary, deleted before the message is built; when it fails too, size
// is not the cause and the caller gets nothing.
std::optional<std::string> targetSizeRefusal(int width, int height)
{
    std::string ignored;
    if (!OffscreenTarget::create(64, 64, ignored))
        return std::nullopt;
    std::ostringstream text;
    text.precision(2);
    // The size of one multisampled buffer, colour or depth, at 4 bytes a sample: 16384 x 16384
    // gives 4294967296 bytes, shown as 4.29 GB. The products are taken in double because that
    // number overflows an int.
    const double bufferBytes = double(width) * double(height) * sampleCount * 4;
    text << "--size " << width << "x" << height << " is more than this GL holds in one framebuffer"
         << " of " << sampleCount << " samples: it refuses buffers of " << std::fixed
         << bufferBytes / 1e9 << " GB, though each side is within its largest, "
         << largestFramebufferSide();
    return text.str();
}

std::optional<OffscreenTarget> OffscreenTarget::create(int width, int height, std::string& error)
{
    // Owns the GL names from here on, so the failure return below deletes whatever was made.
    OffscreenTarget target(width, height);
    // Errors stay recorded until they are read; old ones are drained so that the check below sees
    // only those raised here.
    while (glGetError() != GL_NO_ERROR) {
    }
    offscreenGl.glGenRenderbuffers(3, target.renderbuffers);
    const GLuint colour = target.renderbuffers[0];
    const GLuint depth = target.renderbuffers[1];
    const GLuint resolvedColour = target.renderbuffers[2];
    offscreenGl.glBindRenderbuffer(GL_RENDERBUFFER, colour);
    offscreenGl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, sampleCount, GL_RGBA8, width,
                                                 height);
    offscreenGl.glBindRenderbuffer(GL_RENDERBUFFER, depth);
    offscreenGl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, sampleCount, GL_DEPTH_COMPONENT32,
                                                 width, height);
    offscreenGl.glBindRenderbuffer(GL_RENDERBUFFER, resolvedColour);
    offscreenGl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    offscreenGl.glBindRenderbuffer(GL_RENDERBUFFER, 0);

    offscreenGl.glGenFramebuffers(1, &target.multisampled);
    offscreenGl.glBindFramebuffer(GL_FRAMEBUFFER, target.multisampled);
    offscreenGl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                          colour);
    offscreenGl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                          depth);
    const GLenum drawStatus = offscreenGl.glCheckFramebufferStatus(GL_FRAMEBUFFER);

    offscreenGl.glGenFramebuffers(1, &target.resolved);
    offscreenGl.glBindFramebuffer(GL_FRAMEBUFFER, target.resolved);
    offscreenGl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                          resolvedColour);
    const GLenum readStatus = offscreenGl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    offscreenGl.glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // Storage that could not be allocated is reported here, so the two completeness statuses alone
    // do not decide success.
    const GLenum glError = glGetError();
    if (drawStatus != GL_FRAMEBUFFER_COMPLETE || readStatus != GL_FRAMEBUFFER_COMPLETE ||
        glError != GL_NO_ERROR) {
        std::ostringstream text;
        text << "cannot make a " << width << "x" << height << " framebuffer with " << sampleCount
             << " samples (";
        // std::hex stays in force on the stream, which is why the decimal sizes are written before
        // it.
        if (glError == GL_OUT_OF_MEMORY)
            text << "out of memory";
        else
            text << "framebuffer status 0x" << std::hex << drawStatus << ", 0x" << readStatus
                 << ", GL error 0x" << glError;
        text << ")";
        if (glError != GL_OUT_OF_MEMORY)
            text << "; Mesa's llvmpipe has them: install libgl1-mesa-dri and capture with --gl "
                    "software";
        error = text.str();
        return std::nullopt;
    }
    return target;
}

// Zeroes the source's names, so that its destructor deletes nothing the new object now owns.
// create relies on this when it returns its local target.
OffscreenTarget::OffscreenTarget(OffscreenTarget&& other) noexcept
    : frameWidth(other.frameWidth), frameHeight(other.frameHeight),
      multisampled(other.multisampled), resolved(other.resolved)
{
    for (int i = 0; i < 3; ++i) {
        renderbuffers[i] = other.renderbuffers[i];
        other.renderbuffers[i] = 0;
    }
    other.multisampled = 0;
    other.resolved = 0;
}

OffscreenTarget::~OffscreenTarget()
{
    // A moved-from target makes no GL call and leaves the current binding alone.
    if (multisampled == 0 && resolved == 0 && renderbuffers[0] == 0)
        return;
    offscreenGl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const GLuint framebuffers[2] = {multisampled, resolved};
    offscreenGl.glDeleteFramebuffers(2, framebuffers);
    offscreenGl.glDeleteRenderbuffers(3, renderbuffers);
}

void OffscreenTarget::bindForDrawing() const
{
    offscreenGl.glBindFramebuffer(GL_FRAMEBUFFER, multisampled);
    // Only the origin changes, as the depth range given is GL's default. The setting outlasts this
    // framebuffer's binding until unbind puts it back.
    if (offscreenGl.glClipControl != nullptr)
        offscreenGl.glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
}

void OffscreenTarget::unbind() const
{
    offscreenGl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (offscreenGl.glClipControl != nullptr)
        offscreenGl.glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
}

RowOrder OffscreenTarget::rowOrder() const
{
    // glReadPixels starts at row 0, which holds the picture's top only under the upper-left
    // origin, so this test must match the one in bindForDrawing.
    return offscreenGl.glClipControl != nullptr ? RowOrder::topFirst : RowOrder::bottomFirst;
}

void OffscreenTarget::readFrame(std::uint8_t* rgba) const
{
    offscreenGl.glBindFramebuffer(GL_READ_FRAMEBUFFER, multisampled);
    offscreenGl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
    // Resolving samples requires source and destination rectangles of equal size, so no scaling
    // can happen here.
    offscreenGl.glBlitFramebuffer(0, 0, frameWidth, frameHeight, 0, 0, frameWidth, frameHeight,
                                  GL_COLOR_BUFFER_BIT, GL_NEAREST);
    offscreenGl.glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved);
    // Rows must follow each other without padding to fit the caller's buffer: under an alignment
    // of 8, a 1279-pixel row of 5116 bytes would take 5120.
    offscreenGl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    offscreenGl.glReadPixels(0, 0, frameWidth, frameHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Restores both the read and draw bindings; otherwise the next frame would be drawn into the
    // single-sample framebuffer, which has no depth buffer.
    offscreenGl.glBindFramebuffer(GL_FRAMEBUFFER, multisampled);
}
