#pragma once
// Machines to render on over ssh, all on this one: each an sshd on a loopback address of its own
// and a free port, in mount and PID namespaces of its own. Each has a private tmpfs as root's
// home (not /root, where the checkout may be) and over a working folder of the test's, so a file
// it writes there is seen nowhere else, and this build installed on a tmpfs of its own, on its
// PATH only, with the built program hidden.
// Needs root, for the namespaces; the hosts and everything they run end with the object.
#include "support/isolatedScript.h"
#include "support/scratchFiles.h"

#include <filesystem>
#include <string>
#include <vector>

struct SshTestHostSettings
{
    std::string address;       // a loopback address: 127.0.0.2, 127.0.0.3, ...
    std::size_t workBytes = 0; // the working folder's size limit; 0: none but memory
    bool holdsRuns = false;    // each kaleidor run there waits, before it starts, for ever
};

class SshTestHosts
{
public:
    // Starts the hosts and returns once each accepts logins; `workFolder` must exist.
    SshTestHosts(const std::vector<SshTestHostSettings>& hosts,
                 const std::filesystem::path& workFolder);
    SshTestHosts(const SshTestHosts&) = delete;
    SshTestHosts& operator=(const SshTestHosts&) = delete;

    // Whether every host came up; otherwise why not.
    bool started() const { return problem.empty(); }
    const std::string& whyNotStarted() const { return problem; }

    // An ssh command line that logs in to any of them by address, as PARALLEL_SSH takes it.
    std::string sshCommand() const;
    // The lines of a shell command run on host `index` by ssh; empty when it failed.
    std::vector<std::string> run(std::size_t index, const std::string& command) const;
    // The arguments of each kaleidor run on host `index`, one line a run.
    std::vector<std::string> kaleidorRuns(std::size_t index) const;
    // Host `index` goes away, as a machine that crashes: its sshd and everything it runs are
    // killed at once, and its connections drop.
    void stop(std::size_t index);

private:
    ScratchDirectory scratch;
    std::vector<std::string> addresses;
    std::vector<IsolatedScript> servers;
    std::string problem;
};
