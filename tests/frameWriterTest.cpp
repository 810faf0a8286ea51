/*
 * Runs FrameWriter on real descriptors: a pipe with a reader thread, a child that never reads, and
 * a full device. The order of use is acquire(), fill the buffer with the bottom row first,
 * submit(), and at the end finish(), after which writeErrno() and framesWritten() tell the
 * outcome. The bytes must come out with the top row first. After a failed write acquire() gives
 * null and finish() gives false. The tests call finish() before they close the descriptor or look
 * at what was received.
 */
#include "encoding/frameWriter.h"

#include "process/childProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// A pipe with a reader thread that keeps what arrives, up to a byte limit after which it closes
// its end, as an encoder that dies midway would.
class PipeReader
{
public:
    explicit PipeReader(std::size_t stopAfterBytes = SIZE_MAX) : limit(stopAfterBytes)
    {
        int ends[2];
        // O_CLOEXEC keeps both ends out of programs started later; a write end inherited by one
        // would keep the reader from ever seeing the end of the data.
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        readEnd = ends[0];
        writeEnd = ends[1];
        // Started last, as readAll() uses readEnd at once.
        reader = std::thread([this] { readAll(); });
    }
    ~PipeReader()
    {
        // Must come before the join: the reader may be waiting in read(), and only the closed
        // write end lets it return 0.
        closeWriteEnd();
        if (reader.joinable())
            reader.join();
    }

    int fd() const { return writeEnd; }
    void closeWriteEnd()
    {
        if (writeEnd >= 0)
            close(writeEnd);
        // The -1 lets received() and the destructor both call this without closing a descriptor
        // number twice.
        writeEnd = -1;
    }
    // Everything read, once the write end is closed.
    const std::string& received()
    {
        closeWriteEnd();
        // The bytes have no lock, so they may be looked at only after the thread has ended.
        if (reader.joinable())
            reader.join();
        return bytes;
    }

private:
    void readAll()
    {
        char buffer[65536];
        // Each read asks for no more than what is left, so a limited reader stops at exactly its
        // limit.
        while (bytes.size() < limit) {
            const ssize_t got =
                read(readEnd, buffer, std::min(sizeof buffer, limit - bytes.size()));
            if (got <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        // From here on, writing to the pipe fails with EPIPE.
        close(readEnd);
    }

    std::size_t limit;
    int readEnd = -1;
    int writeEnd = -1;
    std::string bytes;
    std::thread reader;
};

// Byte c of pixel x in row y (counted from the bottom, as GL reads) of frame f.
std::uint8_t pattern(int f, int x, int y, int c)
{
    // Different steps for frame, column, row and channel make mixed-up ones show as wrong bytes.
    // The cast wraps the sum to 0 to 255.
    return static_cast<std::uint8_t>(f * 31 + x * 7 + y * 13 + c);
}

void fillBottomUp(std::uint8_t* buffer, int f, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                buffer[(static_cast<std::size_t>(y) * width + x) * 4 + c] = pattern(f, x, y, c);
}

// Walks the rows from height - 1 down to 0, since row 0 is the bottom one: a 4x3 frame gives rows
// 2, 1, 0 of 16 bytes each.
std::string expectedUpright(int frames, int width, int height)
{
    std::string bytes;
    for (int f = 0; f < frames; ++f)
        for (int y = height - 1; y >= 0; --y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    bytes.push_back(static_cast<char>(pattern(f, x, y, c)));
    return bytes;
}

void ignoreBrokenPipes()
{
    // By default SIGPIPE would end the whole test program before write() could return EPIPE. The
    // setting stays for the rest of the process.
    signal(SIGPIPE, SIG_IGN);
}

TEST(FrameWriter, WritesEveryFrameUprightAndInOrder)
{
    struct Case
    {
        const char* why;
        int width, height, bufferCount, frames;
    };
    // In the last row, 1100 rows exceed the 1024 pieces Linux takes in one writev, and a frame has
    // 300 * 1100 * 4 = 1,320,000 bytes, so partial writes must be continued correctly.
    const Case cases[] = {
        {"a small frame, one buffer: each frame waits for the last to be written", 4, 3, 1, 5},
        {"one pixel", 1, 1, 2, 3},
        {"more rows than one writev takes, and more bytes than the pipe holds", 300, 1100, 3, 4},
    };
    for (const Case& testCase : cases) {
        PipeReader reader;
        FrameWriter writer(reader.fd(), testCase.width, testCase.height, testCase.bufferCount);
        for (int f = 0; f < testCase.frames; ++f) {
            std::uint8_t* buffer = writer.acquire();
            ASSERT_NE(buffer, nullptr) << testCase.why;
            fillBottomUp(buffer, f, testCase.width, testCase.height);
            writer.submit();
        }
        EXPECT_TRUE(writer.finish()) << testCase.why;
        EXPECT_EQ(writer.writeErrno(), 0) << testCase.why;
        EXPECT_EQ(writer.framesWritten(), static_cast<std::uint64_t>(testCase.frames))
            << testCase.why;
        const std::string& received = reader.received();
        const std::string expected =
            expectedUpright(testCase.frames, testCase.width, testCase.height);
        ASSERT_EQ(received.size(), expected.size()) << testCase.why;
        // Compared as a bool so that a failure doesn't print megabytes of pixels.
        EXPECT_TRUE(received == expected) << testCase.why << ": the bytes differ";
    }
}

TEST(FrameWriter, AReaderThatDiesMidwayStopsTheDrawingWithEpipe)
{
    ignoreBrokenPipes();
    // Frames bigger than the pipe holds, so the third cannot slip into the pipe whole.
    const int width = 256, height = 256;
    const std::size_t frameBytes = std::size_t{width} * height * 4;
    // Two frames are 524,288 bytes. The reader takes exactly these and closes, so the third frame
    // fails and framesWritten() must be 2.
    PipeReader reader(2 * frameBytes);
    FrameWriter writer(reader.fd(), width, height, 2);
    int acquired = 0;
    // How many buffers are handed out before the error is noticed depends on timing, so only an
    // upper bound is checked; it also ends the loop if acquire() never gives null.
    while (acquired < 100) {
        std::uint8_t* buffer = writer.acquire();
        if (!buffer)
            break;
        fillBottomUp(buffer, acquired, width, height);
        writer.submit();
        ++acquired;
    }
    EXPECT_LT(acquired, 100) << "acquire() went on handing out buffers after the reader went";
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(writer.writeErrno(), EPIPE);
    EXPECT_EQ(writer.framesWritten(), 2u);
}

TEST(FrameWriter, KillingAReaderThatStalledEndsTheBlockedWrite)
{
    ignoreBrokenPipes();
    // An encoder that never reads: the writer blocks once the pipe is full, as when ffmpeg hangs.
    std::string error;
    std::optional<ChildProcess> stalled =
        ChildProcess::start({"sleep", "1000"}, ChildOptions{}, error);
    ASSERT_TRUE(stalled) << error;
    const int width = 1024, height = 1024; // 4 MiB, more than the pipe holds
    FrameWriter writer(stalled->stdinFd(), width, height, 1);
    std::uint8_t* buffer = writer.acquire();
    ASSERT_NE(buffer, nullptr);
    fillBottomUp(buffer, 0, width, height);
    writer.submit();

    // Must come before finish(), which would otherwise wait for a write that nobody reads. The
    // child's death closes the read end, and the blocked write returns with EPIPE.
    stalled->kill();
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(writer.writeErrno(), EPIPE);
    EXPECT_EQ(describeExitStatus(stalled->wait()), "killed by signal 9 (Killed)");
}

TEST(FrameWriter, AFullDiskIsReportedWithEnospc)
{
    // Linux fails every write to this device with ENOSPC, so no disk has to be filled.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    FrameWriter writer(full, 8, 8);
    std::uint8_t* buffer = writer.acquire();
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer, 0, 8 * 8 * 4);
    writer.submit();
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(writer.writeErrno(), ENOSPC);
    EXPECT_EQ(writer.framesWritten(), 0u);
    EXPECT_EQ(writer.acquire(), nullptr);
    close(full);
}

TEST(FrameWriter, ASizeThatIsNotPositiveFailsAtOnce)
{
    const struct
    {
        int width, height, bufferCount;
    } cases[] = {{0, 10, 3}, {10, -1, 3}, {10, 10, 0}};
    for (const auto& testCase : cases) {
        // No frame is submitted, so standard output serves only as a valid descriptor, which
        // leaves the sizes or the buffer count as the cause of EINVAL.
        FrameWriter writer(STDOUT_FILENO, testCase.width, testCase.height, testCase.bufferCount);
        EXPECT_EQ(writer.acquire(), nullptr);
        EXPECT_FALSE(writer.finish());
        EXPECT_EQ(writer.writeErrno(), EINVAL);
    }
}

TEST(FrameWriter, NothingIsHandedOutAfterFinish)
{
    PipeReader reader;
    FrameWriter writer(reader.fd(), 2, 2);
    // Finishing without a single frame counts as success and writes nothing.
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(writer.acquire(), nullptr);
    EXPECT_TRUE(reader.received().empty());
}

} // namespace
