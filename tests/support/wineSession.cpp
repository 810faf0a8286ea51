#include "support/wineSession.h"

#include "support/programRun.h"
#include "support/videoProbe.h"

#include <X11/Xlib.h>

#include <chrono>
#include <fcntl.h>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr double stopSeconds = 10.0;

// Asks again until `answers` holds or the time is up; for servers that announce nothing.
template <typename Condition> bool waitUntil(Condition answers, double timeoutSeconds)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (answers())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Whether a Wine server listens in this folder, Wine's temporary folder (TMPDIR): Debian's
// Wine makes its server's socket in wine-XXXXXX/server-DEVICE-INODE/ there.
bool serverListens(const fs::path& temporaryFolder)
{
    std::error_code error;
    for (const auto& wine : fs::directory_iterator(temporaryFolder, error))
        for (const auto& server : fs::directory_iterator(wine.path(), error))
            if (fs::exists(server.path() / "socket", error))
                return true;
    return false;
}

} // namespace

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& command,
                                     const std::vector<std::string>& extraEnvironment,
                                     const fs::path& log, int stopSignal)
    : stopSignal(stopSignal)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.push_back(*entry);
    // Later entries win in getenv.
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // setpriv gives it a parent-death signal, so a test killed outright takes it along; it then
    // runs the command in its place, with its process id.
    std::vector<std::string> args = {"setpriv", "--pdeathsig", "TERM", "--"};
    args.insert(args.end(), command.begin(), command.end());
    auto argv = pointersTo(args);
    auto envp = pointersTo(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned =
        posix_spawnp(&processId, "setpriv", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("could not start " + command.front());
}

BackgroundProcess::~BackgroundProcess()
{
    stop();
}

bool BackgroundProcess::waitForExit(double timeoutSeconds)
{
    if (finished)
        return true;
    if (!waitForProcessEnd(processId, timeoutSeconds))
        return false;
    int waitStatus = 0;
    waitpid(processId, &waitStatus, 0);
    status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    finished = true;
    return true;
}

void BackgroundProcess::stop()
{
    if (finished)
        return;
    kill(processId, stopSignal);
    if (!waitForExit(stopSeconds)) {
        kill(processId, SIGKILL);
        waitForExit(stopSeconds);
    }
}

WineSession::WineSession(const XvfbServer& server)
{
    for (const char* folder : {"prefix", "pulse", "home", "tmp"})
        fs::create_directory(directory / folder);

    const fs::path socket = directory / "pulse" / "native";
    pulseAddress = "unix:" + socket.string();
    const std::vector<std::string> pulseEnvironment = {"HOME=" + (directory / "home").string(),
                                                       "PULSE_RUNTIME_PATH=" +
                                                           (directory / "pulse").string()};
    // No configuration of the machine's: a null sink and the socket, nothing else.
    pulse = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L",
            "module-null-sink sink_name=kaleidor rate=48000", "-L",
            "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string()},
        pulseEnvironment, directory / "pulse.log");
    if (!waitUntil(
            [&] {
                return runCommand({"pactl", "-s", pulseAddress, "info"}).exitCode == 0;
            },
            30.0))
        throw std::runtime_error("PulseAudio did not answer");

    variables = {"WINEPREFIX=" + (directory / "prefix").string(),
                 // A new prefix would otherwise offer to download Mono and Gecko.
                 "WINEDLLOVERRIDES=mscoree,mshtml=", "WINEDEBUG=-all",
                 "HOME=" + (directory / "home").string(),
                 // Wine's server makes its socket there: it goes with the session.
                 "TMPDIR=" + (directory / "tmp").string(), "PULSE_SERVER=" + pulseAddress,
                 "DISPLAY=" + server.display()};
    // The server of the prefix, started here and kept until the end, under a shell whose id is
    // known: sent SIGTERM, by stop() or as the test's parent-death signal when the test is
    // killed, it has the server end every Wine process of the prefix first (Wine's services
    // would otherwise outlive a server that merely dies).
    wineServer = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"sh", "-c",
                                 "trap 'wineserver --kill' TERM; wineserver --foreground "
                                 "--persistent & server=$!; wait $server; wait $server"},
        variables, directory / "wineserver.log");
    // Wine would start a server of its own if it found none: wait until this one listens.
    if (!waitUntil([&] { return serverListens(directory / "tmp"); }, 30.0))
        throw std::runtime_error("wineserver did not start: " +
                                 readFileText(directory / "wineserver.log"));
    for (const auto& [key, value, data] :
         {std::tuple{"HKCU\\Software\\Wine\\X11 Driver", "Managed", "N"},
          std::tuple{"HKCU\\Software\\Wine\\Drivers", "Audio", "pulse"}})
        if (!runInPrefix({"wine", "reg", "add", key, "/v", value, "/d", data, "/f"}, "reg.log"))
            throw std::runtime_error("wine reg add failed: " + readFileText(directory / "reg.log"));
}

bool WineSession::runInPrefix(const std::vector<std::string>& command, const std::string& logName)
{
    BackgroundProcess run(command, variables, directory / logName);
    // The first command makes the prefix, which takes a while on a loaded machine.
    return run.waitForExit(120.0) && run.exitCode() == 0;
}

WineSession::~WineSession()
{
    // Ends every Wine process of the prefix, then the server itself.
    if (wineServer) {
        runInPrefix({"wineserver", "--kill"}, "kill.log");
        if (!wineServer->waitForExit(stopSeconds))
            wineServer->stop();
    }
    wineServer.reset();
    pulse.reset();
}

std::vector<std::string> WineSession::command(const fs::path& program,
                                              const std::vector<std::string>& arguments) const
{
    std::vector<std::string> line = {"wine", program.string()};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

SoundRecording::SoundRecording(const WineSession& session, const fs::path& wavFile)
    : recorder({"parec", "-s", session.pulseServer(), "-d", session.monitorSource(),
                "--file-format=wav", wavFile.string()},
               {}, wavFile.string() + ".log")
{
    // Listening once PulseAudio lists it, so nothing played after this is missed.
    const auto listening = [&] {
        return !runCommand(
                    {"pactl", "-s", session.pulseServer(), "list", "short", "source-outputs"})
                    .out.empty();
    };
    if (!waitUntil(listening, 30.0))
        throw std::runtime_error("parec did not start recording");
}

HeardSound measureHeardSound(const fs::path& wavFile)
{
    // sox's silence effect cuts the quiet start, then every quiet stretch of 50 ms or more.
    const CommandResult stat = runCommand({"sox", wavFile.string(), "-n", "silence", "1", "0.05",
                                           "0.1%", "-1", "0.05", "0.1%", "stat"});
    HeardSound heard;
    std::smatch found;
    if (std::regex_search(stat.err, found, std::regex(R"(Length \(seconds\):\s+([0-9.]+))")))
        heard.seconds = std::stod(found[1]);
    if (std::regex_search(stat.err, found, std::regex(R"(RMS\s+amplitude:\s+([0-9.]+))")))
        heard.rmsAmplitude = std::stod(found[1]);
    return heard;
}

std::optional<ClientArea> kaleidorClientArea(const XvfbServer& server)
{
    Display* display = XOpenDisplay(server.display().c_str());
    if (display == nullptr)
        return std::nullopt;
    std::optional<ClientArea> area;
    {
        const Window window = findDemoWindow(display);
        const VanishedWindowsIgnored vanishing(display);
        const std::vector<Window> children =
            window != 0 ? childWindows(display, window) : std::vector<Window>{};
        XWindowAttributes attributes{};
        if (!children.empty() && XGetWindowAttributes(display, children[0], &attributes) &&
            attributes.map_state == IsViewable) {
            int x = 0;
            int y = 0;
            Window ignored = 0;
            XTranslateCoordinates(display, children[0], DefaultRootWindow(display), 0, 0, &x, &y,
                                  &ignored);
            area = ClientArea{x, y, attributes.width, attributes.height};
        }
    }
    XCloseDisplay(display);
    return area;
}
