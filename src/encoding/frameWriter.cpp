/*
 * Passes buffer indices round a loop: acquire() takes one from freeBuffers, submit() puts it on
 * queuedBuffers, and the writer thread sends its pixels out and frees it again. One mutex guards
 * both queues and the flags. The pixels are filled and written outside the lock, which works
 * because an index is held in one place at a time.
 */
#include "encoding/frameWriter.h"

#include "process/fullWrite.h"

#include <cerrno>
#include <sys/uio.h>

FrameWriter::FrameWriter(int fd, int width, int height, int bufferCount, RowOrder order)
    : fd(fd), width(width), height(height), order(order)
{
    if (width <= 0 || height <= 0 || bufferCount < 1) {
        failed = true;
        failedErrno = EINVAL;
        return;
    }
    rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t frameBytes = rowBytes * static_cast<std::size_t>(height);
    for (int i = 0; i < bufferCount; ++i) {
        buffers.push_back(std::make_unique<std::uint8_t[]>(frameBytes));
        freeBuffers.push_back(static_cast<std::size_t>(i));
    }
    // Started last, because the thread reads rowBytes and buffers without the lock.
    writer = std::thread([this] { writeFrames(); });
}

FrameWriter::~FrameWriter()
{
    finish();
}

std::uint8_t* FrameWriter::acquire()
{
    std::unique_lock lock(mutex);
    if (acquiredBuffer < 0)
        changed.wait(lock, [this] { return failed || stopping || !freeBuffers.empty(); });
    if (failed || stopping)
        return nullptr;
    if (acquiredBuffer < 0) {
        acquiredBuffer = static_cast<std::ptrdiff_t>(freeBuffers.front());
        freeBuffers.pop_front();
    }
    return buffers[static_cast<std::size_t>(acquiredBuffer)].get();
}

void FrameWriter::submit()
{
    {
        std::lock_guard lock(mutex);
        if (acquiredBuffer < 0)
            return;
        queuedBuffers.push_back(static_cast<std::size_t>(acquiredBuffer));
        acquiredBuffer = -1;
    }
    changed.notify_all();
}

bool FrameWriter::finish()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    // Not joinable when the constructor refused the sizes or finish() has already run, so the
    // destructor can call it again.
    if (writer.joinable())
        writer.join();
    std::lock_guard lock(mutex);
    return !failed;
}

int FrameWriter::writeErrno() const
{
    std::lock_guard lock(mutex);
    return failedErrno;
}

void FrameWriter::writeFrames()
{
    while (true) {
        std::size_t next;
        {
            std::unique_lock lock(mutex);
            // Stopping alone does not end the loop: with two frames still queued, both are written
            // before the empty queue returns.
            changed.wait(lock, [this] { return stopping || !queuedBuffers.empty(); });
            if (queuedBuffers.empty())
                return; // stopping, all written
            next = queuedBuffers.front();
            queuedBuffers.pop_front();
        }
        const bool ok = writeUpright(buffers[next].get());
        // Taken before the lock and the notification, which could overwrite errno.
        const int error = errno;
        {
            std::lock_guard lock(mutex);
            freeBuffers.push_back(next);
            if (!ok) {
                failed = true;
                failedErrno = error;
                // The dropped indices need not be freed, as acquire() returns nullptr from now on.
                queuedBuffers.clear();
            }
        }
        changed.notify_all();
        if (!ok)
            return;
        ++written;
    }
}

bool FrameWriter::writeUpright(const std::uint8_t* frame)
{
    // One iovec per row, in the order they leave: the kernel gathers the upright frame straight
    // from the buffer.
    std::vector<iovec> rows(static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        // With height 4 and bottomFirst, row 0 leaves from source row 3 and row 3 from source row
        // 0.
        const std::size_t sourceRow =
            static_cast<std::size_t>(order == RowOrder::bottomFirst ? height - 1 - row : row);
        rows[static_cast<std::size_t>(row)] = {
            const_cast<std::uint8_t*>(frame) + sourceRow * rowBytes, rowBytes};
    }
    return writeAll(fd, rows);
}
