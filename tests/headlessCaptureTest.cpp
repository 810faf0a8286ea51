// kaleidor --capture with no X server: its context comes from EGL, its frames equal those of the
// X fallback, workers need no display either, and each thing missing from the machine ends the
// run with one line saying what to install, leaving nothing behind.
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The real program with DISPLAY unset and these variables added ("NAME=value"), no X server
// anywhere in sight, to its end.
CommandResult kaleidorWithoutDisplay(const std::vector<std::string>& environment,
                                     const std::vector<std::string>& arguments)
{
    // The -u option comes before the added variables, so an entry such as DISPLAY=:5900 still
    // takes effect after the inherited value is dropped.
    std::vector<std::string> command = {"env", "-u", "DISPLAY"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.push_back(KALEIDOR_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runCommand(command);
}

std::vector<std::string> withAssets(std::vector<std::string> arguments, const AssetsCopy& assets)
{
    arguments.push_back("--assets");
    arguments.push_back(assets.path().string());
    return arguments;
}

// A display number whose sockets listen here and hang up on whoever connects, counting them:
// an X client that reaches it fails at once, and the count says it tried. Reserved with the
// lock file X servers use, so no Xvfb takes the number meanwhile.
class DisplayNobodyServes
{
public:
    // Tries 5900 to 5999 until one number has its lock file, abstract socket and file socket all
    // held. Whatever a failed try took is given back before the next, and if none succeeds ready()
    // stays false.
    DisplayNobodyServes()
    {
        // The result is not checked, since the call also fails when the folder is already there;
        // if it is really missing, binding the file socket fails below.
        mkdir("/tmp/.X11-unix", 01777);
        for (int number = 5900; number < 6000 && listening < 0; ++number) {
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            // O_EXCL makes the open fail when the lock file exists, so a number in use is passed
            // over. The file's existence is the reservation, which is why its descriptor can be
            // closed at once.
            const int lockFd = open(lock.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
            if (lockFd < 0)
                continue;
            close(lockFd);
            const std::string socketPath = "/tmp/.X11-unix/X" + std::to_string(number);
            // X clients try the abstract name first, then the file.
            const int abstractFd = listenOn(socketPath, true);
            // Skipped when the abstract socket failed, so the single test of fileFd below covers
            // both failures.
            const int fileFd = abstractFd >= 0 ? listenOn(socketPath, false) : -1;
            if (fileFd < 0) {
                if (abstractFd >= 0)
                    close(abstractFd);
                unlink(lock.c_str());
                continue;
            }
            listening = abstractFd;
            listeningFile = fileFd;
            lockPath = lock;
            this->socketPath = socketPath;
            name = ":" + std::to_string(number);
        }
        // Should the pipe fail after a number was reserved, no thread starts and ready() is false,
        // but the destructor still releases the sockets and files.
        if (listening < 0 || pipe2(stopPipe, O_CLOEXEC) != 0)
            return;
        // Started last, because the thread reads both listening descriptors and the pipe without a
        // lock.
        watcher = std::thread([this] { hangUpOnEveryone(); });
    }

    ~DisplayNobodyServes()
    {
        if (watcher.joinable()) {
            // Closing the write end raises a hang-up on the read end, which poll reports even
            // though only POLLIN was asked for. That wakes the thread, and the read end stays open
            // until it has been joined.
            close(stopPipe[1]);
            watcher.join();
            close(stopPipe[0]);
        }
        // Reached only once the thread is gone, so no poll is still using these descriptors. The
        // lock file goes last, keeping the number reserved until its socket file is removed.
        if (listening >= 0) {
            close(listening);
            close(listeningFile);
            unlink(socketPath.c_str());
            unlink(lockPath.c_str());
        }
    }

    // The thread holds this object's address and the destructor closes its descriptors, so a copy
    // would close them twice.
    DisplayNobodyServes(const DisplayNobodyServes&) = delete;
    DisplayNobodyServes& operator=(const DisplayNobodyServes&) = delete;

    bool ready() const { return watcher.joinable(); }
    const std::string& display() const { return name; }
    int connections() const { return accepted; }

private:
    // Returns a listening descriptor that the caller must close, or -1 with the descriptor already
    // closed. An address in use, including a socket file left on disk, makes bind fail.
    static int listenOn(const std::string& path, bool abstract)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // An abstract name is marked by a zero first byte, which the cleared address already
        // holds, so the path is written one byte later.
        const std::size_t offset = abstract ? 1 : 0;
        path.copy(address.sun_path + offset, sizeof address.sun_path - offset - 1);
        // An abstract name is delimited by this length alone, so no closing zero is counted, while
        // a file path includes its own. For the 20 characters of /tmp/.X11-unix/X5900 both kinds
        // add 21 bytes: 1 + 20 + 0 and 0 + 20 + 1.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                   path.size() + (abstract ? 0 : 1));
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(fd, 16) != 0) {
            if (fd >= 0)
                close(fd);
            return -1;
        }
        return fd;
    }

    void hangUpOnEveryone()
    {
        // The first two entries are the listeners the loop accepts on; the third only signals the
        // end.
        pollfd watched[3] = {
            {listening, POLLIN, 0}, {listeningFile, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        // Ends when the pipe is closed: every pass either accepts or stops.
        while (poll(watched, 3, -1) >= 0 && watched[2].revents == 0) {
            for (int i = 0; i < 2; ++i) {
                if (watched[i].revents == 0)
                    continue;
                const int client = accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    // Counted before the hang-up, so a client that has seen its connection close
                    // is already in the count.
                    ++accepted;
                    close(client);
                }
            }
        }
    }

    // Stays -1 until a number is wholly reserved, and is set together with listeningFile, lockPath
    // and socketPath; the destructor relies on that to know there is something to release.
    int listening = -1;
    int listeningFile = -1;
    int stopPipe[2] = {-1, -1};
    std::string lockPath;
    std::string socketPath;
    std::string name;
    // Written by the watching thread and read by the test while that thread runs, hence atomic.
    std::atomic<int> accepted = 0;
    std::thread watcher;
};

std::string firstLine(const std::string& text)
{
    // Without a newline, find gives npos and the whole text is returned.
    return text.substr(0, text.find('\n'));
}

TEST(HeadlessCapture, FramesThroughEglEqualThoseThroughTheXFallbackAcrossASceneBound)
{
    AssetsCopy assets;
    // Scene 1 gives way to scene 2 at 20 s.
    const std::vector<std::string> range = {"--lossless", "--size", "320x180", "--from", "19.5",
                                            "--to",       "20.5",   "--jobs",  "1"};
    // Both captures share the same range and size, so only the way to the context and the --gl
    // option differ between them.
    auto capturing = [&](const fs::path& video, std::vector<std::string> more) {
        std::vector<std::string> arguments = {"--capture", video.string()};
        arguments.insert(arguments.end(), range.begin(), range.end());
        arguments.insert(arguments.end(), more.begin(), more.end());
        return withAssets(arguments, assets);
    };

    const fs::path throughEgl = assets / "egl.mkv";
    const CommandResult egl =
        kaleidorWithoutDisplay({}, capturing(throughEgl, {"--gl", "software"}));
    ASSERT_EQ(egl.exitCode, 0) << egl.err;
    EXPECT_TRUE(egl.err.starts_with("Rendering on llvmpipe")) << egl.err;
    EXPECT_TRUE(firstLine(egl.err).ends_with(", through EGL")) << egl.err;

    // With no EGL vendor to be found, the capture falls back on the X server.
    XvfbServer server;
    const fs::path throughGlx = assets / "glx.mkv";
    // DISPLAY is not removed here, unlike in the EGL run, because the fallback needs the X server.
    std::vector<std::string> command = {"env", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json",
                                        KALEIDOR_BINARY};
    const std::vector<std::string> arguments = capturing(throughGlx, {});
    command.insert(command.end(), arguments.begin(), arguments.end());
    RunningProgram glx(server, assets.path(), {}, command);
    ASSERT_TRUE(glx.waitForExit(300)) << "still running";
    ASSERT_EQ(glx.exitCode(), 0) << glx.standardError();
    EXPECT_NE(glx.standardError().find(", through GLX\n"), std::string::npos)
        << glx.standardError();

    const std::vector<std::string> eglFrames = frameHashes(throughEgl);
    // One second gives 60 frames, so frame 30 lies at 19.5 + 30/60 = 20 s and is the first of
    // scene 2, with frame 29 the last of scene 1. Comparing those two below proves that the range
    // really crosses the bound.
    ASSERT_EQ(eglFrames.size(), 60u);
    EXPECT_EQ(frameHashes(throughGlx), eglFrames);
    EXPECT_NE(eglFrames[29], eglFrames[30]) << "the scene change should show";
}

TEST(HeadlessCapture, WorkersWriteACleanVideoWithoutEverReachingAnXServer)
{
    DisplayNobodyServes nobody;
    ASSERT_TRUE(nobody.ready()) << "no free display number to listen on";
    AssetsCopy assets;
    const fs::path video = assets / "workers.mp4";
    // The added DISPLAY names a display that hangs up, so an attempt to use it leaves a trace in
    // the count, which an unset variable would not.
    const CommandResult run =
        kaleidorWithoutDisplay({"DISPLAY=" + nobody.display()},
                               withAssets({"--capture", video.string(), "--size", "320x180",
                                           "--from", "10", "--to", "13", "--jobs", "3"},
                                          assets));
    // Checked ahead of the exit code, whose assertion ends the test, so a connection is reported
    // even when it made the run fail.
    EXPECT_EQ(nobody.connections(), 0) << "a process connected to DISPLAY";
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(firstLine(run.err).find(", through EGL"), std::string::npos) << run.err;
    // Three seconds at 60 frames each give 180, so a frame lost or doubled where the workers'
    // parts meet would show.
    EXPECT_EQ(probeStream(video, "v:0")["nb_read_frames"], "180");
    EXPECT_EQ(streamCount(video, "a"), 1);
    EXPECT_EQ(decodeErrors(video), "");
}

struct MissingCase
{
    const char* why;
    // Variables that hide a file, with <empty> for an empty folder of the test's own.
    std::vector<std::string> environment;
    const char* saying; // a part of the one line: what to install
};

// GoogleTest finds this by argument-dependent lookup and prints the reason for a failing case
// instead of its raw bytes.
void PrintTo(const MissingCase& c, std::ostream* out)
{
    *out << c.why;
}

class MissingFromTheMachine : public ::testing::TestWithParam<MissingCase>
{
};

TEST_P(MissingFromTheMachine, EndsWithOneLineSayingWhatToInstallAndLeavesNothingBehind)
{
    const MissingCase& c = GetParam();
    AssetsCopy assets;
    ScratchDirectory empty;
    std::ofstream(empty / "libEGL.so.1"); // an empty file where the loader looks first
    std::vector<std::string> environment;
    // Replaces the first <empty>, 7 characters long, with the folder's path and keeps what
    // follows: with a folder /tmp/e, a value of <empty>/50_mesa.json becomes /tmp/e/50_mesa.json.
    // A variable without the mark, such as MESA_GL_VERSION_OVERRIDE=3.0, passes unchanged.
    for (const std::string& variable : c.environment) {
        const auto at = variable.find("<empty>");
        environment.push_back(at == std::string::npos
                                  ? variable
                                  : variable.substr(0, at) + empty.path().string() +
                                        variable.substr(at + 7));
    }
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // program starts. The capture is aimed at this same file, to show that a failed run does not
    // overwrite it.
    std::ofstream(assets / "existing.mp4") << "an earlier capture";
    const CommandResult run = kaleidorWithoutDisplay(
        environment, withAssets({"--capture", (assets / "existing.mp4").string(), "--size",
                                 "320x180", "--to", "3", "--jobs", "3"},
                                assets));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Counting newlines catches extra output from libraries or from the three workers, not just
    // from the program's own message.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("kaleidor: ")) << run.err;
    EXPECT_NE(run.err.find(c.saying), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFileText(assets / "existing.mp4"), "an earlier capture");
    // The list holds the copied assets and the earlier capture; any other name, such as a partial
    // video, fails the comparison.
    EXPECT_EQ(filesOtherThan(assets.path(), {"vertex_shd.vert", "frag_shd.frag", "pallo1.png",
                                             "authors.png", "velmorine.ogg", "existing.mp4"}),
              std::vector<std::string>{});
}

// Each case takes away a later need than the one before: the library, its vendor, the driver, the
// GL version, then the multisampled framebuffer.
INSTANTIATE_TEST_SUITE_P(
    Table, MissingFromTheMachine,
    ::testing::Values(
        MissingCase{"no EGL library", {"LD_LIBRARY_PATH=<empty>"}, "install libegl1"},
        MissingCase{"no Mesa vendor for EGL",
                    {"__EGL_VENDOR_LIBRARY_FILENAMES=<empty>/50_mesa.json"},
                    "install libegl-mesa0"},
        MissingCase{"no Mesa driver files, so eglInitialize fails",
                    {"LIBGL_DRIVERS_PATH=<empty>"},
                    "install libgl1-mesa-dri"},
        MissingCase{"a driver with no OpenGL 3.3", {"MESA_GL_VERSION_OVERRIDE=3.0"}, "3.3"},
        MissingCase{
            "a driver with no four-sample framebuffer", {"GALLIUM_DRIVER=softpipe"}, "4 samples"}));

} // namespace
