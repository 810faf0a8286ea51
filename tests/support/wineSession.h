#pragma once

// Running the Windows build under Wine as a party machine would: a fresh Wine prefix of the
// test's own, on the test's X server, with a PulseAudio server whose only sound card is a null
// sink that a recording can listen to. Every daemon is started here and stopped by its process
// id, however the test ends.
#include "support/scratchFiles.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class XvfbServer;

// A process started with extra environment entries, its output in a log file; stopped by its
// id when it goes: the signal given, then SIGKILL if it has not ended within a few seconds.
class BackgroundProcess
{
public:
    BackgroundProcess(const std::vector<std::string>& command,
                      const std::vector<std::string>& extraEnvironment,
                      const std::filesystem::path& log, int stopSignal = 15);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Waits for the process to end by itself; false if it still runs after timeoutSeconds.
    bool waitForExit(double timeoutSeconds);
    // Sends the stop signal and waits for the end, escalating to SIGKILL.
    void stop();
    pid_t pid() const { return processId; }
    // Once it has ended by itself: its exit status, or -1 after a signal.
    int exitCode() const { return status; }

private:
    pid_t processId = -1;
    int stopSignal;
    bool finished = false;
    int status = -1;
};

class WineSession
{
public:
    // Makes the prefix (about 10 s): X11 windows unmanaged, so that closing one without a
    // window manager costs no wait, and sound through PulseAudio.
    explicit WineSession(const XvfbServer& server);
    ~WineSession();
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;

    // What a program run in this prefix needs in its environment.
    const std::vector<std::string>& environment() const { return variables; }

    // `wine <program> <arguments>`, as a command line for RunningProgram.
    std::vector<std::string> command(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments) const;

    // The PulseAudio source that hears everything played in the prefix.
    std::string monitorSource() const { return "kaleidor.monitor"; }
    const std::string& pulseServer() const { return pulseAddress; }

private:
    // Runs a Wine command in the prefix to its end, its output in a log file: Wine's services,
    // which it may start, keep inherited pipes open for ever. False when it fails or hangs.
    bool runInPrefix(const std::vector<std::string>& command, const std::string& logName);

    // Removed last, also when the constructor fails half-way.
    ScratchDirectory scratch;
    const std::filesystem::path directory = scratch.path();
    std::string pulseAddress;
    std::vector<std::string> variables;
    std::unique_ptr<BackgroundProcess> pulse;
    std::unique_ptr<BackgroundProcess> wineServer;
};

// Records what the prefix plays, from the null sink's monitor into a WAV file, until stop() or
// the end of its life.
class SoundRecording
{
public:
    SoundRecording(const WineSession& session, const std::filesystem::path& wavFile);
    // Ends the recording and completes the file.
    void stop() { recorder.stop(); }

private:
    BackgroundProcess recorder;
};

// Where a Windows program's window shows its own pixels on the X server: Wine draws the title
// bar and border itself around an X window of the client area alone.
struct ClientArea
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// The client area of the window titled "Kaleidor"; empty while there is none.
std::optional<ClientArea> kaleidorClientArea(const XvfbServer& server);

// What sox says of a recording once every silence in it, at the ends and between, is cut away:
// how long sound was heard, and its RMS amplitude (1.0 is full scale). A gap that a loaded
// machine's late sound thread leaves in the middle does not count.
struct HeardSound
{
    double seconds = 0.0;
    double rmsAmplitude = 0.0;
};
HeardSound measureHeardSound(const std::filesystem::path& wavFile);
