/*
 * Runs programs on a private X server and lets tests watch and drive them from outside. A test
 * usually starts the server first, then a program in a work directory, where its output goes to
 * files that are read back later. The window helpers each open a connection of their own to that
 * server, find the demo's window by its title, act and disconnect, so they share no X state
 * between calls. Processes are reaped once: waiting for exit records the status, and the
 * destructor kills and reaps what is still unfinished.
 */
#include "support/programRun.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A process and its descendants, parents first, from the kernel's list of each one's children.
std::vector<pid_t> processTree(pid_t root)
{
    // The list grows while it is walked, hence the index: push_back may move the elements and
    // would invalidate an iterator. A process that has gone has no file to read and adds no
    // children.
    std::vector<pid_t> tree = {root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const std::string id = std::to_string(tree[i]);
        std::ifstream children("/proc/" + id + "/task/" + id + "/children");
        for (pid_t child; children >> child;)
            tree.push_back(child);
    }
    return tree;
}

// The state letter of /proc/PID/stat: 'R', 'S' or 'D' while it runs, 'T' once stopped, and
// '\0' when the process is gone.
char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces; the state follows its closing one.
    const auto close = text.rfind(')');
    // In "123 (a b) S 1" the last ')' is at index 8, so the state is at index 10.
    return close == std::string::npos || close + 2 >= text.size() ? '\0' : text[close + 2];
}

// The demo's window is "Kaleidor", or in a window "Kaleidor" and its readout after a space.
bool isDemoWindowName(const std::string& name)
{
    return name == "Kaleidor" || name.starts_with("Kaleidor ");
}

// A window's title in UTF-8: its _NET_WM_NAME, else its WM_NAME where that is plain text. (Wine
// writes a title beyond Latin-1 in WM_NAME as compound text, which XFetchName does not return.)
std::string windowName(Display* display, Window window)
{
    std::string name;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* text = nullptr;
    // The length 1024 counts 32-bit units, so up to 4096 bytes of title are read. For UTF-8 text
    // the returned count is in bytes. A window without this property leaves the name empty and
    // falls through to WM_NAME.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024,
                           False, XInternAtom(display, "UTF8_STRING", False), &type, &format,
                           &count, &remaining, &text) == Success &&
        text != nullptr) {
        name.assign(reinterpret_cast<const char*>(text), count);
        XFree(text);
    }
    char* plain = nullptr;
    if (name.empty() && XFetchName(display, window, &plain) && plain != nullptr) {
        name = plain;
        XFree(plain);
    }
    return name;
}

// Searches depth first, testing a window before its children, and returns the first match or 0.
// Going below the root's direct children finds the window even when a window manager has put it
// inside a frame.
Window findDemoWindow(Display* display, Window parent)
{
    if (isDemoWindowName(windowName(display, parent)))
        return parent;
    for (const Window child : childWindows(display, parent)) {
        if (const Window found = findDemoWindow(display, child); found != 0)
            return found;
    }
    return 0;
}

// Xlib has one error handler for the whole process, and this one variable keeps the handler
// replaced. Two guards alive at once would overwrite it and make ignoreBadWindow forward to
// itself.
XErrorHandler handlerBeforeVanishing = nullptr;

// Drops the error for a window that no longer exists and hands other errors to the handler that
// was there before, so real mistakes still surface.
int ignoreBadWindow(Display* display, XErrorEvent* error)
{
    return error->error_code == BadWindow ? 0 : handlerBeforeVanishing(display, error);
}

} // namespace

VanishedWindowsIgnored::VanishedWindowsIgnored(Display* display) : display(display)
{
    // X errors arrive some time after the request that caused them. Syncing first delivers those
    // of earlier requests to the old handler.
    XSync(display, False);
    handlerBeforeVanishing = XSetErrorHandler(&ignoreBadWindow);
}

VanishedWindowsIgnored::~VanishedWindowsIgnored()
{
    // Waits for the errors of the requests made under the guard while they are still ignored;
    // restoring the handler first would let a late BadWindow reach it.
    XSync(display, False);
    XSetErrorHandler(handlerBeforeVanishing);
}

// Builds the null-terminated array that posix_spawn expects. The pointers borrow the strings' own
// memory, so `texts` must outlive the result and stay unchanged while it is used.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Waits without reaping, so the caller can still collect the exit status with waitpid. False means
// the end was not seen: the time ran out, or the process could not be opened or polled.
bool waitForProcessEnd(pid_t pid, double timeoutSeconds)
{
    // A process file descriptor becomes readable when its process terminates, which lets poll do
    // the waiting with a time limit.
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0)
        return false;
    pollfd watched{pidFd, POLLIN, 0};
    // poll takes milliseconds: 1.5 seconds become 1500.
    const int ready = poll(&watched, 1, static_cast<int>(timeoutSeconds * 1000));
    close(pidFd);
    return ready > 0;
}

XvfbServer::XvfbServer(const std::string& screen, const std::vector<std::string>& arguments)
{
    // -displayfd makes Xvfb pick a free display and write its number once it accepts clients.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(pipeFds[1]),
                                     "-screen",   "0",          screen,
                                     "-nolisten", "tcp"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // setpriv gives the server a parent-death signal, so a test killed outright (a timeout, a
    // SIGKILL) takes its X server with it; it then runs Xvfb in its place, with its process id.
    args.insert(args.begin(), {"setpriv", "--pdeathsig", "TERM", "--"});
    auto argv = pointersTo(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server inherits the write end under the same number, which -displayfd names; the read
    // end is of no use to it.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&serverPid, "setpriv", &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("could not start Xvfb");
    posix_spawn_file_actions_destroy(&actions);
    // This process must give up its own write end. Otherwise the read below would block forever if
    // the server died without writing, since the pipe would never reach its end.
    close(pipeFds[1]);
    std::string number;
    char c = 0;
    // Blocks until the server has written a whole line: "99\n" gives the number "99" and the
    // display ":99". If the server exits first, the read returns 0 and the number stays empty.
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipeFds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not report a display");
    displayName = ":" + number;
}

XvfbServer::~XvfbServer()
{
    // The process id must be positive, because kill gives 0 and negative values the meaning of
    // process groups. The wait reaps the server, so no zombie is left.
    if (serverPid > 0) {
        kill(serverPid, SIGTERM);
        waitpid(serverPid, nullptr, 0);
    }
}

AssetsCopy::AssetsCopy()
{
    std::string pattern = (fs::temp_directory_path() / "kaleidor-run-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards the pattern holds the real directory name.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    directory = pattern;
    for (const char* name :
         {"vertex_shd.vert", "frag_shd.frag", "pallo1.png", "authors.png", "velmorine.ogg"})
        fs::copy_file(fs::path(KALEIDOR_ASSETS_DIR) / name, directory / name);
}

AssetsCopy::~AssetsCopy()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(directory, ignored);
}

void AssetsCopy::shortenMusic(double seconds) const
{
    shortenMusicFile(directory / "velmorine.ogg", seconds);
}

void shortenMusicFile(const fs::path& music, double seconds)
{
    // sox cannot write the file it is reading, so the result goes to a second file. That file is
    // in the same directory, which keeps the rename below within one file system, where it
    // replaces the original in one step.
    const fs::path shorter = music.parent_path() / "shorter.ogg";
    const std::string command = "sox '" + music.string() + "' '" + shorter.string() + "' trim 0 " +
                                std::to_string(seconds) + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("sox could not shorten the music");
    fs::rename(shorter, music);
}

RunningProgram::RunningProgram(const XvfbServer& server, const fs::path& workDir,
                               const std::vector<std::string>& extraEnvironment,
                               const std::vector<std::string>& command)
    : server(server), outPath(workDir / ".stdout"), errPath(workDir / ".stderr")
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The inherited DISPLAY is left out, so a server with an empty display name gives a
        // program with no display at all, not one on the developer's screen.
        if (text.rfind("DISPLAY=", 0) != 0)
            environment.push_back(text);
    }
    if (!server.display().empty())
        environment.push_back("DISPLAY=" + server.display());
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // Later entries win in getenv, so a test's own DISPLAY= overrides the server's.
    auto envp = pointersTo(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The program resolves its assets against the working directory.
    std::vector<std::string> shellArgs = {"/bin/sh", "-c",
                                          "cd '" + workDir.string() + "' && exec \"$@\"", "sh"};
    // The "sh" before these becomes $0, so "$@" is exactly the command, with its spaces intact.
    // Because of exec the program takes over the shell's process id, and childPid, its signals and
    // its exit status belong to the program itself.
    shellArgs.insert(shellArgs.end(), command.begin(), command.end());
    auto shellArgv = pointersTo(shellArgs);
    if (posix_spawn(&childPid, "/bin/sh", &actions, nullptr, shellArgv.data(), envp.data()) != 0)
        throw std::runtime_error("could not start " + command.front());
    posix_spawn_file_actions_destroy(&actions);
}

RunningProgram::~RunningProgram()
{
    // Once reaped, the process id may belong to another process, so a finished program must not be
    // signalled.
    if (!finished && childPid > 0) {
        kill(childPid, SIGKILL);
        waitpid(childPid, nullptr, 0);
    }
}

// May be called again after a timeout, or after success, when it returns true at once. The status
// is collected a single time, as a second waitpid would have nothing to reap.
bool RunningProgram::waitForExit(double timeoutSeconds)
{
    if (finished)
        return true;
    if (!waitForProcessEnd(childPid, timeoutSeconds))
        return false;
    waitpid(childPid, &waitStatus, 0);
    finished = true;
    return true;
}

bool RunningProgram::waitForWindow(double timeoutSeconds)
{
    // The window appears at an unknown moment; ask the server again until it has it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // Looks before checking the time, so a timeout of 0 still makes one attempt.
    while (!demoWindowShown(server)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool demoWindowShown(const XvfbServer& server)
{
    Display* display = XOpenDisplay(server.display().c_str());
    if (display == nullptr)
        return false;
    bool shown = false;
    {
        const Window window = findDemoWindow(display);
        // The window can vanish between being found and being queried. The guard's scope closes
        // before XCloseDisplay because its destructor still syncs on the display.
        const VanishedWindowsIgnored vanishing(display);
        XWindowAttributes attributes{};
        shown = window != 0 && XGetWindowAttributes(display, window, &attributes) &&
                attributes.map_state == IsViewable;
    }
    XCloseDisplay(display);
    return shown;
}

void RunningProgram::stallFor(double seconds)
{
    // The process started may be a wrapper, such as apitrace, with the program as its child, so
    // the whole tree is stopped.
    const std::vector<pid_t> tree = processTree(childPid);
    for (pid_t pid : tree)
        kill(pid, SIGSTOP);
    // SIGSTOP takes effect asynchronously: the stall counts from when every process has stopped.
    const auto running = [](char state) { return state == 'R' || state == 'S' || state == 'D'; };
    // A process that has become a zombie or is gone is not in the running set either, so one that
    // dies meanwhile does not hang this loop.
    for (pid_t pid : tree)
        while (running(processState(pid)))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    for (pid_t pid : tree)
        kill(pid, SIGCONT);
}

bool RunningProgram::exitedNormally() const
{
    return finished && WIFEXITED(waitStatus);
}

int RunningProgram::exitCode() const
{
    // -1 stands for still running, not yet waited for, or ended by a signal. A real exit code is
    // between 0 and 255, so the two cannot be confused.
    return exitedNormally() ? WEXITSTATUS(waitStatus) : -1;
}

std::string RunningProgram::standardOutput() const
{
    return readFileText(outPath);
}

std::string RunningProgram::standardError() const
{
    return readFileText(errPath);
}

// Sends the message a window manager sends when the close button is clicked, so the program can
// shut down by itself. True means the window was found, not that it has closed.
bool sendCloseRequest(const XvfbServer& server)
{
    Display* display = XOpenDisplay(server.display().c_str());
    if (display == nullptr)
        return false;
    const Window window = findDemoWindow(display);
    if (window != 0) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        XSendEvent(display, window, False, NoEventMask, &event);
        // Synced, not merely flushed: once this returns the server has queued the message.
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}

// Takes one keysym name or a chord joined by '+': "Alt_L+Return" presses Alt_L, then Return, and
// releases Return, then Alt_L. The events go to the server as if typed, so they reach whichever
// window has the focus.
bool pressKey(const XvfbServer& server, const char* keysymName)
{
    Display* display = XOpenDisplay(server.display().c_str());
    if (display == nullptr)
        return false;
    std::vector<KeyCode> keys;
    std::stringstream names(keysymName);
    // An unknown name, or a key missing from the keyboard map, yields key code 0; the check below
    // then sends nothing and the result is false.
    for (std::string name; std::getline(names, name, '+');)
        keys.push_back(XKeysymToKeycode(display, XStringToKeysym(name.c_str())));
    // Pressed in order, released in reverse, as fingers do a chord.
    bool sent = std::find(keys.begin(), keys.end(), 0) == keys.end();
    // The last argument is a delay in milliseconds; CurrentTime is 0, so the key is sent without
    // delay.
    for (auto key = keys.begin(); sent && key != keys.end(); ++key)
        sent = XTestFakeKeyEvent(display, *key, True, CurrentTime);
    for (auto key = keys.rbegin(); sent && key != keys.rend(); ++key)
        sent = XTestFakeKeyEvent(display, *key, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

bool resizeWindowInOneGo(const XvfbServer& server,
                         const std::vector<std::pair<unsigned, unsigned>>& sizes)
{
    Display* display = XOpenDisplay(server.display().c_str());
    if (display == nullptr)
        return false;
    const Window window = findDemoWindow(display);
    if (window != 0) {
        // Buffered by Xlib and sent together by the sync, so they reach the server at once.
        for (const auto& [width, height] : sizes)
            XResizeWindow(display, window, width, height);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}

int runWithDisplay(const XvfbServer& server, const std::string& command)
{
    // Exported, so every command of a list such as "a && b" talks to this server.
    const std::string full = "export DISPLAY=" + server.display() + "; " + command;
    // The result is the raw wait status: a command that exits with 1 gives 256 here, so compare
    // with 0 or decode it with WEXITSTATUS.
    return std::system(full.c_str());
}

std::vector<std::string> tracedKaleidorCommand(const fs::path& tracePath,
                                               const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"apitrace", "trace", "--output=" + tracePath.string(),
                                        KALEIDOR_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Writes the listing beside the trace, as "run.trace.txt" for "run.trace", and returns its lines.
// A failed dump gives an empty list.
std::vector<std::string> dumpTrace(const fs::path& tracePath)
{
    const fs::path listing = tracePath.string() + ".txt";
    const std::string command = "apitrace dump --color=never '" + tracePath.string() + "' > '" +
                                listing.string() + "' 2>/dev/null";
    std::vector<std::string> lines;
    if (std::system(command.c_str()) != 0)
        return lines;
    std::istringstream text(readFileText(listing));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// Drops lines by their beginning, so the versions that follow may differ between machines. Each
// kept line ends in a newline, even if the last one had none; output made of notices alone becomes
// empty.
std::string withoutWindowNotices(const std::string& standardError)
{
    const char* notices[] = {
        "Warning: The created OpenGL context does not fully meet the settings",
        "Requested: version = ", "Created: version = ", "Setting vertical sync not supported"};
    std::istringstream lines(standardError);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        bool notice = false;
        for (const char* prefix : notices)
            notice = notice || line.rfind(prefix, 0) == 0;
        if (!notice)
            kept += line + "\n";
    }
    return kept;
}

std::string windowTitle(const XvfbServer& server)
{
    Display* display = XOpenDisplay(server.display().c_str());
    if (display == nullptr)
        return {};
    const Window window = findDemoWindow(display, DefaultRootWindow(display));
    const std::string title = window != 0 ? windowName(display, window) : std::string();
    XCloseDisplay(display);
    return title;
}

// Opens a new connection for each look. The time is checked first, so a timeout of 0 returns false
// without looking.
bool waitForTitle(const XvfbServer& server, const std::function<bool(const std::string&)>& wanted,
                  double timeoutSeconds)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (wanted(windowTitle(server)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string readFileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies the list out so that Xlib's own array can be freed here. A failed query and a window
// without children both give an empty list; in the latter case Xlib returns a null array.
std::vector<unsigned long> childWindows(Display* display, unsigned long window)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<unsigned long> found;
    if (XQueryTree(display, window, &root, &parent, &children, &count))
        found.assign(children, children + count);
    if (children != nullptr)
        XFree(children);
    return found;
}

unsigned long findDemoWindow(Display* display)
{
    // A window listed by its parent may be destroyed before its name is read. The guard lasts
    // until the search has returned its result.
    const VanishedWindowsIgnored vanishing(display);
    return findDemoWindow(display, DefaultRootWindow(display));
}

// Looks at the root's direct children alone, so a window inside a window manager's frame is not
// found. Nullopt means no window or no connection, which keeps it apart from a window whose flag
// is false.
std::optional<bool> windowOverrideRedirect(const XvfbServer& server)
{
    Display* display = XOpenDisplay(server.display().c_str());
    if (display == nullptr)
        return std::nullopt;
    std::optional<bool> found;
    for (const Window child : childWindows(display, DefaultRootWindow(display))) {
        if (isDemoWindowName(windowName(display, child))) {
            XWindowAttributes attributes;
            XGetWindowAttributes(display, child, &attributes);
            found = attributes.override_redirect != 0;
        }
        if (found)
            break;
    }
    XCloseDisplay(display);
    return found;
}
