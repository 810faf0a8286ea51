#pragma once

// Running the real kaleidor the way a user meets it: in a working directory of its own, on an
// X server of the test's own, with its streams captured.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// An Xvfb server on a free display, answering by the time the constructor returns.
// The arguments go to Xvfb as they are: without "-noreset" the server resets whenever its last
// client leaves, "-terminate" ends it then, and {"-extension", "GLX"} makes a server without GL.
class XvfbServer
{
public:
    explicit XvfbServer(const std::string& screen = "1280x720x24",
                        const std::vector<std::string>& arguments = {"-noreset"});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return displayName; }

private:
    pid_t serverPid = -1;
    std::string displayName;
};

// A fresh temporary directory holding a copy of the five assets; removed when it goes.
class AssetsCopy
{
public:
    AssetsCopy();
    ~AssetsCopy();
    AssetsCopy(const AssetsCopy&) = delete;
    AssetsCopy& operator=(const AssetsCopy&) = delete;

    const std::filesystem::path& path() const { return directory; }
    std::filesystem::path operator/(const std::string& name) const { return directory / name; }

    // Replaces the soundtrack with its first `seconds` seconds, for runs that should end soon.
    void shortenMusic(double seconds) const;

private:
    std::filesystem::path directory;
};

// Replaces a soundtrack file with its first `seconds` seconds, for runs that should end soon.
void shortenMusicFile(const std::filesystem::path& music, double seconds);

// The demo itself, as a command line.
inline const std::vector<std::string> kaleidorCommand = {KALEIDOR_BINARY};

// The demo with these arguments under apitrace, which records every GL call and buffer swap
// into tracePath.
std::vector<std::string> tracedKaleidorCommand(const std::filesystem::path& tracePath,
                                               const std::vector<std::string>& arguments = {});

// An argv or envp for posix_spawn: a pointer to each text, then a null.
std::vector<char*> pointersTo(std::vector<std::string>& texts);

// Waits on a descriptor that becomes readable when the process ends, so without a polling loop,
// and leaves it to be reaped. False while it still runs after timeoutSeconds, and at once when
// the process cannot be watched.
bool waitForProcessEnd(pid_t pid, double timeoutSeconds);

// A program, started at construction with the given extra environment ("NAME=value").
class RunningProgram
{
public:
    RunningProgram(const XvfbServer& server, const std::filesystem::path& workDir,
                   const std::vector<std::string>& extraEnvironment = {"ALSOFT_DRIVERS=null"},
                   const std::vector<std::string>& command = kaleidorCommand);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Waits for the process to end; false if it is still running after timeoutSeconds.
    bool waitForExit(double timeoutSeconds);

    // Waits until the window titled "Kaleidor" (or "Kaleidor " and a readout) is mapped on the
    // server, so that it receives input; false on timeout.
    bool waitForWindow(double timeoutSeconds);

    // Stops the process and every process it started for `seconds` of wall time, as one long
    // frame would, then lets them go on.
    void stallFor(double seconds);

    bool exitedNormally() const;
    int exitCode() const;
    pid_t pid() const { return childPid; }

    std::string standardOutput() const;
    std::string standardError() const;

private:
    const XvfbServer& server;
    std::filesystem::path outPath;
    std::filesystem::path errPath;
    pid_t childPid = -1;
    int waitStatus = -1;
    bool finished = false;
};

// While it lives, an X request on this connection about a window that is gone by then is no
// error: windows come and go while a test walks the tree (Wine makes and drops windows of its
// own), and Xlib's default handler would end the test. Other errors go to the handler there was.
class VanishedWindowsIgnored
{
public:
    explicit VanishedWindowsIgnored(struct _XDisplay* display);
    ~VanishedWindowsIgnored();
    VanishedWindowsIgnored(const VanishedWindowsIgnored&) = delete;
    VanishedWindowsIgnored& operator=(const VanishedWindowsIgnored&) = delete;

private:
    struct _XDisplay* display;
};

// Whether the window titled "Kaleidor" is on the server and shown.
bool demoWindowShown(const XvfbServer& server);

// Sends the window-manager close request (WM_DELETE_WINDOW) to the window titled "Kaleidor";
// once it returns, the server has handed the message on.
bool sendCloseRequest(const XvfbServer& server);

// Presses and releases a key (an X keysym name such as "Escape"), or a chord of keys joined by
// "+" ("Alt_L+F4"), as the keyboard would, through XTEST; once it returns, the server has handed
// the events on.
bool pressKey(const XvfbServer& server, const char* keysymName);

// Asks for each size in turn of the window titled "Kaleidor", all in one burst; once it returns,
// the server has handled every request. False if there is no such window.
bool resizeWindowInOneGo(const XvfbServer& server,
                         const std::vector<std::pair<unsigned, unsigned>>& sizes);

// The override-redirect flag of the window titled "Kaleidor": set on a full-screen window the
// window manager must leave alone, clear on one it manages; empty when there is no such window.
std::optional<bool> windowOverrideRedirect(const XvfbServer& server);

// The window titled "Kaleidor" (a readout may follow the name) on an open connection to the
// server, searched from the root down; 0 when there is none.
unsigned long findDemoWindow(struct _XDisplay* display);

// The windows directly inside `window` on an open connection, bottom first; empty when the
// server knows no such window.
std::vector<unsigned long> childWindows(struct _XDisplay* display, unsigned long window);

// The title of the demo's window as the window manager is told it (UTF-8), such as a windowed
// run's readout "Kaleidor — 63.20 s · cube orbit · 41 FPS"; empty when there is no such window.
std::string windowTitle(const XvfbServer& server);

// Waits until the demo window's title is one `wanted` accepts; false on timeout.
bool waitForTitle(const XvfbServer& server, const std::function<bool(const std::string&)>& wanted,
                  double timeoutSeconds);

// Runs a shell command with DISPLAY pointing at the server; returns its exit status.
int runWithDisplay(const XvfbServer& server, const std::string& command);

// The GL calls and swaps of a trace, one per line, as `apitrace dump` lists them.
std::vector<std::string> dumpTrace(const std::filesystem::path& tracePath);

// Standard error without the lines the window library writes on every start on Xvfb and
// llvmpipe (the context differs from the one asked for, vertical sync is not supported), so a
// test can state every other line exactly.
std::string withoutWindowNotices(const std::string& standardError);

// The whole content of a file, empty if it does not exist.
std::string readFileText(const std::filesystem::path& path);
