#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Writes RGBA frames to a file descriptor (a pipe to the encoder) from a thread of its own, so
// drawing the next frame overlaps writing the last. Frames arrive as glReadPixels gives them,
// bottom row first, and leave upright, top row first, without an extra copy.
//
// The process should ignore SIGPIPE (installCaptureSignalHandling does), so a reader that died
// shows up as a failed write with EPIPE. To give up while the reader is still alive but not
// reading, end the reader first: the blocked write then fails and finish() returns.
// How the frames handed over lay out their rows.
enum class RowOrder {
    bottomFirst, // as glReadPixels gives a framebuffer drawn with the GL's lower-left origin
    topFirst,    // already upright
};

class FrameWriter
{
public:
    // Width and height must be positive and bufferCount at least 1; otherwise writing has failed
    // from the start, with EINVAL.
    FrameWriter(int fd, int width, int height, int bufferCount = 3,
                RowOrder order = RowOrder::bottomFirst);
    ~FrameWriter(); // finish()
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // A free buffer of width * height * 4 bytes to fill, bottom row first. Blocks while every
    // buffer is queued. nullptr once writing has failed (stop drawing then) or finish() was called.
    // Asking again before submit() gives the same buffer.
    std::uint8_t* acquire();
    // Queues the buffer from acquire() for writing.
    void submit();

    // Waits until everything queued is written, or a write failed, and ends the thread. False if
    // a write failed. The file descriptor stays open: it is the caller's.
    bool finish();

    // The errno of the write that failed (EPIPE when the reader went, ENOSPC...), 0 if none did.
    int writeErrno() const;
    std::uint64_t framesWritten() const { return written.load(); }

private:
    void writeFrames();
    bool writeUpright(const std::uint8_t* frame);

    int fd;
    int width;
    int height;
    RowOrder order;
    std::size_t rowBytes;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::size_t> freeBuffers;
    std::deque<std::size_t> queuedBuffers;
    std::ptrdiff_t acquiredBuffer = -1;
    bool stopping = false;
    bool failed = false;
    int failedErrno = 0;
    std::atomic<std::uint64_t> written{0};
    std::thread writer;
};
