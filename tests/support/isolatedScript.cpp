/*
 * Starts a bash script under unshare and waits for it by polling. The wait watches both the
 * caller's condition and the unshare process, which ends when the script does, so a script that
 * fails early is reported without sitting out the time limit.
 */
#include "support/isolatedScript.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

// Whether the process has ended: a zombie not yet reaped, or gone.
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    // The state letter stands two places after the last ')': in "42 (bash) Z 1" that is the 'Z'. A
    // missing file reads as empty text and counts as ended.
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

} // namespace

std::optional<IsolatedScript> IsolatedScript::start(const std::string& script,
                                                    const std::vector<std::string>& arguments,
                                                    std::string& error)
{
    // After -c's script, bash takes "isolated" as $0, so the caller's arguments start at $1.
    std::vector<std::string> command = {
        "unshare",       "--mount", "--pid",     "--fork", "--kill-child", "--mount-proc",
        "--propagation", "private", "/bin/bash", "-c",     script,         "isolated"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildOptions options;
    options.pipeStdin = false;
    std::optional<ChildProcess> child = ChildProcess::start(command, options, error);
    if (!child)
        return std::nullopt;
    return IsolatedScript(std::move(*child));
}

bool IsolatedScript::waitUntil(const std::function<bool()>& ready, double seconds,
                               std::string& error) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline, so even a limit of 0 seconds gives it one try.
    while (!ready()) {
        if (ended(child.pid())) {
            error = "it ended: " + child.lastErrorLine();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            error = "it was not ready within " + std::to_string(int(seconds)) + " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
