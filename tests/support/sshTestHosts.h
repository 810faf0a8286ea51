#pragma once
// Machines to render on over ssh, all on this one: each an sshd on a loopback address of its own
// and a free port, in mount and PID namespaces of its own. Each has a private tmpfs as root's
// home (not /root, where the checkout may be) and over a working folder of the test's, so a file
// it writes there is seen nowhere else, and this build installed on a tmpfs of its own, on its
// PATH only, with the built program hidden.
// Needs root, for the namespaces; the hosts and everything they run end with the object.
#include "support/isolatedScript.h"
#include "support/ownLoopback.h"
#include "support/scratchFiles.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct SshTestHostSettings
{
    std::string address;       // a loopback address: 127.0.0.2, 127.0.0.3, ...
    std::size_t workBytes = 0; // the working folder's size limit; 0: none but memory
    bool holdsRuns = false;    // each kaleidor run there waits, before it starts, for ever
    // The first kaleidor run there that succeeds removes the file it made, as a disk or a
    // transfer that fails would lose it: the piece does not come back.
    bool losesFirstOutput = false;
};

// Where the hosts listen, and so where whatever logs in to them must run.
enum class SshTestNetwork {
    machines, // this machine's loopback
    // A loopback of the hosts' own (OwnLoopback), which the thread that makes them enters, so
    // that the farm script it starts and its ssh reach them, and in which a host's packets can
    // be dropped (dropPackets) with nothing outside the test touched.
    own,
};

class SshTestHosts
{
public:
    // Starts the hosts and returns once each accepts logins; `workFolder` must exist.
    SshTestHosts(const std::vector<SshTestHostSettings>& hosts,
                 const std::filesystem::path& workFolder,
                 SshTestNetwork network = SshTestNetwork::machines);
    // On the thread that made them. Their own network's rules go first, so that no connection
    // left unanswered outlives the hosts.
    ~SshTestHosts();
    SshTestHosts(const SshTestHosts&) = delete;
    SshTestHosts& operator=(const SshTestHosts&) = delete;

    // Whether every host came up; otherwise why not.
    bool started() const { return problem.empty(); }
    const std::string& whyNotStarted() const { return problem; }

    // An ssh command line that logs in to any of them by address, as PARALLEL_SSH takes it.
    std::string sshCommand() const;
    // The address ssh reaches host `index` at.
    const std::string& address(std::size_t index) const { return addresses.at(index); }
    // The lines of a shell command run on host `index` by ssh; empty when it failed.
    std::vector<std::string> run(std::size_t index, const std::string& command) const;
    // The arguments of each kaleidor run on host `index`, one line a run.
    std::vector<std::string> kaleidorRuns(std::size_t index) const;
    // Host `index` goes away, as a machine that crashes: its sshd and everything it runs are
    // killed at once, and its connections drop.
    void stop(std::size_t index);
    // Host `index` freezes, as a machine that hangs: its sshd and everything it runs get
    // SIGSTOP, and its connections stay open without an answer, until thaw.
    void freeze(std::size_t index);
    void thaw(std::size_t index);
    // Every packet to or from host `index`'s sshd is lost from now on, both ways, as in a
    // network that fails without a word: no reset, no answer. Only in a network of the hosts'
    // own, on the thread that made them.
    bool dropPackets(std::size_t index, std::string& error);

private:
    std::optional<OwnLoopback> network; // first in, last out: the hosts end inside it
    ScratchDirectory scratch;
    std::vector<std::string> addresses;
    std::vector<int> ports;
    std::vector<IsolatedScript> servers;
    bool dropsPackets = false;
    std::string problem;
};
