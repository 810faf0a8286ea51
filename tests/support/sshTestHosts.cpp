/*
 * Builds the test hosts one by one and then acts on them from outside. The constructor checks the
 * tools, enters the network if one is asked for, makes the keys, and for each host writes an sshd
 * configuration, runs the shell script and waits for its port; the client configuration comes
 * last, when every port is known. Addresses, ports and servers are parallel lists, so an index
 * means the same host in all three. Logins go through that client configuration, while freezing
 * works on the process table and packet loss on nft rules. An empty problem text is what marks
 * success.
 */
#include "support/sshTestHosts.h"

#include "process/processTable.h"
#include "support/debianPackages.h"
#include "support/loopbackPorts.h"
#include "support/programRun.h"
#include "support/videoProbe.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each host gets this long to accept a connection; they start one after the other, so the bound is
// per host, not for all.
constexpr double startSeconds = 30;
// Rounds of the process table that a freeze or thaw takes at most: each round reaches the
// children that the last one's processes started before they stopped.
constexpr int signalRounds = 100;

// Wraps a text in single quotes for a shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Every process below `root`, parents before their children.
std::vector<pid_t> descendantsOf(pid_t root)
{
    // One snapshot serves the whole walk, so a process started after it is not found;
    // signalSshdAndBelow calls again for those.
    const std::vector<ProcessEntry> table = processTable();
    // The list is also the queue of a breadth-first walk. With 11 and 12 below 10, and 13 below
    // 11, it grows from 10 to 10, 11, 12, 13, and the root is dropped at the end.
    std::vector<pid_t> found = {root};
    for (std::size_t next = 0; next < found.size(); ++next)
        for (const ProcessEntry& entry : table)
            if (entry.parent == found[next])
                found.push_back(entry.pid);
    found.erase(found.begin());
    return found;
}

// The host's listening sshd, the first of its name below the host's script; -1 if none.
pid_t listeningSshd(pid_t hostRoot)
{
    // Parents come first in this order, so the listener is met before any process of the same name
    // that it forked for a login.
    for (const pid_t pid : descendantsOf(hostRoot))
        if (const std::optional<ProcessEntry> entry = findProcess(pid);
            entry && entry->name == "sshd")
            return pid;
    return -1;
}

// Sends `signal` to the sshd and everything below it, round after round until a round finds no
// process it has not signalled.
void signalSshdAndBelow(pid_t hostRoot, int signal)
{
    const pid_t sshd = listeningSshd(hostRoot);
    if (sshd < 0)
        return;
    // Remembers who has had the signal, so that each process gets it once and a round that adds
    // nobody ends the loop.
    std::set<pid_t> signalled;
    for (int round = 0; round < signalRounds; ++round) {
        // The listener goes first: once stopped it can fork no more, and the next round finds only
        // what it had started before.
        std::vector<pid_t> all = {sshd};
        for (const pid_t pid : descendantsOf(sshd))
            all.push_back(pid);
        bool anyNew = false;
        for (const pid_t pid : all)
            if (signalled.insert(pid).second) {
                kill(pid, signal);
                anyNew = true;
            }
        if (!anyNew)
            return;
    }
}

void writeText(const fs::path& file, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // any program started next reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The sanitized build's settings travel with each login, so its programs run there as here.
std::string sanitizerEnvironment()
{
    // Each setting is led by a space, since the result is appended to the PATH entry on the same
    // SetEnv line; with none set it is empty.
    std::string settings;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "LD_PRELOAD"})
        if (const char* value = std::getenv(name))
            settings += std::string(" ") + name + "=" + value;
    return settings;
}

// Run in the host's own namespaces as root: the mounts only it sees, the install, then sshd.
const char* hostScript = R"sh(set -e
host=$1 work=$2 workBytes=$3 build=$4 cmake=$5 binary=$6 hold=$7 lose=$8
mount -t tmpfs tmpfs /run
mkdir -m 0755 /run/sshd
# Root's home here is a private folder, not /root: the checkout, the build installed below and
# the sanitizers' files may all live under /root, and must stay readable here.
mount -t tmpfs tmpfs "$host/home"
sed "s|^root:\([^:]*:[^:]*:[^:]*:[^:]*\):[^:]*:|root:\1:$host/home:|" /etc/passwd >"$host/passwd"
mount --bind "$host/passwd" /etc/passwd
if [ "$workBytes" = 0 ]; then mount -t tmpfs tmpfs "$work"; else mount -t tmpfs -o size="$workBytes" tmpfs "$work"; fi
mount -t tmpfs tmpfs "$host/prefix"
"$cmake" --install "$build" --prefix "$host/prefix" >/dev/null
# The installed program, run through a record of each run's arguments kept outside the host,
# and on a host that holds its runs, a wait on a pipe no one writes to.
mv "$host/prefix/bin/kaleidor" "$host/prefix/bin/kaleidor.installed"
{
    printf '#!/bin/sh\necho "$*" >>"%s"\n' "$host/runs.log"
    [ -z "$hold" ] || printf 'read -r nothing <"%s"\n' "$hold"
    if [ -n "$lose" ]; then
        printf '"%s" "$@" || exit\n' "$host/prefix/bin/kaleidor.installed"
        printf 'mkdir "%s" 2>/dev/null || exit 0\n' "$host/lost"
        printf 'while [ $# -gt 1 ] && [ "$1" != --capture ]; do shift; done\n'
        printf 'rm -f -- "$2"\n'
    else
        printf 'exec "%s" "$@"\n' "$host/prefix/bin/kaleidor.installed"
    fi
} >"$host/prefix/bin/kaleidor"
chmod +x "$host/prefix/bin/kaleidor"
# This build's own program is out of reach here: only the installed one can render.
mount --bind /dev/null "$binary"
# Not exec: the first process here keeps the signal it gets when unshare goes, sshd does not.
/usr/sbin/sshd -D -e -f "$host/sshd_config" &
wait
)sh";

} // namespace

SshTestHosts::SshTestHosts(const std::vector<SshTestHostSettings>& hosts,
                           const fs::path& workFolder, SshTestNetwork inNetwork)
{
    problem = missingProgram({"ssh-keygen", "ssh", "sshd", "rsync", "parallel", "ps"});
    if (problem.empty() && inNetwork == SshTestNetwork::own)
        problem = missingProgram({"nft"});
    if (!problem.empty())
        return;
    if (inNetwork == SshTestNetwork::own) {
        // Entered before any port is chosen or process started: a free port counts only in the
        // network the hosts will use, and children inherit the network of the thread that starts
        // them.
        network.emplace();
        if (!network->entered()) {
            problem = "no network of the hosts' own: " + network->whyNotEntered();
            return;
        }
    }
    // One client key and one host key serve all the hosts. The empty passphrase lets ssh use the
    // client key without a prompt, which BatchMode would refuse.
    for (const char* key : {"client", "server"}) {
        const CommandResult made = runCommand(
            {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (scratch / key).string()});
        if (made.exitCode != 0) {
            problem = "ssh-keygen failed: " + made.err;
            return;
        }
    }
    fs::copy_file(scratch / "client.pub", scratch / "authorized_keys");
    std::string clientConfig;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const std::string& address = hosts[i].address;
        const int port = freePort(address);
        const fs::path host = scratch.makeDirectory("host" + std::to_string(i));
        fs::create_directory(host / "prefix");
        fs::create_directory(host / "home");
        writeText(host / "runs.log", "");
        // An empty text tells the script not to hold. Otherwise the installed wrapper blocks
        // opening this FIFO, after it has logged the run.
        const std::string hold =
            hosts[i].holdsRuns ? scratch.makeFifo("host" + std::to_string(i) + "/hold").string()
                               : "";
        // PATH puts the host's own prefix first, so a plain kaleidor in a login finds the wrapper
        // there.
        writeText(host / "sshd_config",
                  "ListenAddress " + address + ":" + std::to_string(port) + "\nHostKey " +
                      (scratch / "server").string() + "\nAuthorizedKeysFile " +
                      (scratch / "authorized_keys").string() +
                      "\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                      "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                      "PidFile none\nLogLevel ERROR\nSetEnv PATH=" +
                      (host / "prefix" / "bin").string() + ":/usr/bin:/bin" +
                      sanitizerEnvironment() + "\n");
        clientConfig += "Host " + address + "\n  Port " + std::to_string(port) + "\n";
        std::string error;
        // The order of these arguments is the script's $1 to $8; a change in one needs the same
        // change in the other.
        std::optional<IsolatedScript> server = IsolatedScript::start(
            hostScript,
            {host.string(), workFolder.string(), std::to_string(hosts[i].workBytes),
             KALEIDOR_BUILD_DIR, KALEIDOR_CMAKE, KALEIDOR_BINARY, hold,
             hosts[i].losesFirstOutput ? "lose" : ""},
            error);
        if (server)
            server->waitUntil([&] { return acceptsConnections(address, port); }, startSeconds,
                              error);
        // Both the start and the wait report through this text, so it is checked before the
        // optional is dereferenced.
        if (!error.empty()) {
            problem = "the host " + address + " did not start: " + error;
            return;
        }
        servers.push_back(std::move(*server));
        addresses.push_back(address);
        ports.push_back(port);
    }
    // ssh keeps the first value it meets for an option, so the blocks with each host's port stand
    // before the general one. The host key is new for every object, hence no known-hosts record.
    writeText(scratch / "ssh_config",
              clientConfig + "Host *\n  User root\n  IdentityFile " +
                  (scratch / "client").string() +
                  "\n  IdentitiesOnly yes\n  UserKnownHostsFile /dev/null\n"
                  "  StrictHostKeyChecking no\n  BatchMode yes\n  LogLevel ERROR\n");
}

SshTestHosts::~SshTestHosts()
{
    // The packets flow again first: a connection whose close went unanswered would keep the
    // network alive, with no process in it, until TCP gave up, minutes later.
    if (dropsPackets && network->isCurrent())
        runCommand({"nft", "flush", "ruleset"});
    // A host already ended by stop(index) is still in the list and is stopped again here, so
    // stopping has to bear repetition.
    for (IsolatedScript& server : servers)
        server.stop();
}

// Quoted because a shell will split this line; run() passes the same path as a separate argument
// and needs no quotes.
std::string SshTestHosts::sshCommand() const
{
    return "ssh -F " + quoted((scratch / "ssh_config").string());
}

std::vector<std::string> SshTestHosts::run(std::size_t index, const std::string& command) const
{
    const CommandResult result =
        runCommand({"ssh", "-F", (scratch / "ssh_config").string(), addresses.at(index), command});
    std::vector<std::string> lines;
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    return lines;
}

// Read from the log on this side rather than by ssh, so it also works for a host that is stopped
// or frozen. A held run is already listed.
std::vector<std::string> SshTestHosts::kaleidorRuns(std::size_t index) const
{
    std::vector<std::string> runs;
    std::istringstream log(readFileText(scratch / ("host" + std::to_string(index)) / "runs.log"));
    for (std::string line; std::getline(log, line);)
        runs.push_back(line);
    return runs;
}

// The entry stays in the list, so the other hosts keep their indexes.
void SshTestHosts::stop(std::size_t index)
{
    servers.at(index).stop();
}

// Only sshd and what is below it stop, not the script's shell. The kernel still holds their
// sockets, so connections stay open while nothing answers.
void SshTestHosts::freeze(std::size_t index)
{
    signalSshdAndBelow(servers.at(index).pid(), SIGSTOP);
}

void SshTestHosts::thaw(std::size_t index)
{
    signalSshdAndBelow(servers.at(index).pid(), SIGCONT);
}

bool SshTestHosts::dropPackets(std::size_t index, std::string& error)
{
    // Never this machine's own network, nor another test's.
    if (!network || !network->isCurrent()) {
        error = "the hosts have no network of their own on this thread";
        return false;
    }
    const std::string address = addresses.at(index);
    const std::string port = std::to_string(ports.at(index));
    // As they arrive, before connection tracking: each side's kernel sends them, as into a
    // network, and never hears of them again.
    const std::string lost = "    ip daddr " + address + " tcp dport " + port + " drop\n" +
                             "    ip saddr " + address + " tcp sport " + port + " drop\n";
    // Each host has a table named by its index, so silencing one leaves another's rules alone.
    // Priority raw - 10 is -310, ahead of connection tracking at -200.
    const fs::path rules = scratch.writeFile(
        "drop-" + std::to_string(index) + ".nft",
        "table inet silence" + std::to_string(index) + " {\n  chain lost {\n" +
            "    type filter hook prerouting priority raw - 10; policy accept;\n" + lost +
            "  }\n}\n");
    // Set before nft runs, so the destructor flushes the rules whatever the command's outcome.
    dropsPackets = true;
    const CommandResult added = runCommand({"nft", "-f", rules.string()});
    if (added.exitCode != 0)
        error = "nft failed: " + added.err;
    return added.exitCode == 0;
}
