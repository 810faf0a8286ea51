#pragma once
// Servers a test starts as root, in mount and PID namespaces of their own: the mounts they make
// are seen by them alone, and everything they start ends with them, however the test ends. The
// script's unshare is killed with the object (or with the test's thread, by PR_SET_PDEATHSIG),
// unshare then kills the namespace's first process, and the kernel every other one in it.
#include "process/childProcess.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class IsolatedScript
{
public:
    // Runs `bash -c script name arguments...`; nullopt, with why in `error`, when it cannot.
    static std::optional<IsolatedScript>
    start(const std::string& script, const std::vector<std::string>& arguments, std::string& error);

    // Polls `ready` until it holds; false, with why in `error`, when the script ends first or
    // `seconds` pass.
    bool waitUntil(const std::function<bool()>& ready, double seconds, std::string& error) const;

    // Ends the script, and so everything in its namespaces, now.
    void stop() { child.kill(); }

    // The script's unshare, as this machine numbers it: the namespaces' processes descend from it.
    pid_t pid() const { return child.pid(); }

private:
    explicit IsolatedScript(ChildProcess child) : child(std::move(child)) {}
    ChildProcess child;
};
