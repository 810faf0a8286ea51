/*
 * Sets up several SSH hosts on one machine, each an sshd in namespaces of its own with a freshly
 * installed kaleidor behind a logging wrapper. The constructor makes the keys, then for each host
 * writes its files, starts its script and waits for its port to answer; the client configuration
 * comes last, once every host is up. The first failure stops this and leaves its reason in
 * problem. A host's index is its place in the settings, and the same number picks its folder, its
 * server and its address. Logins go through ssh, while the run logs are read straight from the
 * scratch folder.
 */
#include "support/sshTestHosts.h"

#include "support/debianPackages.h"
#include "support/loopbackPorts.h"
#include "support/programRun.h"
#include "support/videoProbe.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr double startSeconds = 30;

// Wraps text in single quotes for a shell. A quote inside closes the string, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void writeText(const fs::path& file, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so a program started next sees the
    // whole text.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The sanitized build's settings travel with each login, so its programs run there as here.
std::string sanitizerEnvironment()
{
    // Each variable that is set adds a space and NAME=value, so the result can follow PATH
    // directly on the SetEnv line; unset ones add nothing.
    std::string settings;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "LD_PRELOAD"})
        if (const char* value = std::getenv(name))
            settings += std::string(" ") + name + "=" + value;
    return settings;
}

// Run in the host's own namespaces as root: the mounts only it sees, the install, then sshd.
const char* hostScript = R"(set -e
host=$1 work=$2 workBytes=$3 build=$4 cmake=$5 binary=$6 hold=$7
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
    printf 'exec "%s" "$@"\n' "$host/prefix/bin/kaleidor.installed"
} >"$host/prefix/bin/kaleidor"
chmod +x "$host/prefix/bin/kaleidor"
# This build's own program is out of reach here: only the installed one can render.
mount --bind /dev/null "$binary"
# Not exec: the first process here keeps the signal it gets when unshare goes, sshd does not.
/usr/sbin/sshd -D -e -f "$host/sshd_config" &
wait
)";

} // namespace

SshTestHosts::SshTestHosts(const std::vector<SshTestHostSettings>& hosts,
                           const fs::path& workFolder)
{
    problem = missingProgram({"ssh-keygen", "ssh", "sshd", "rsync", "parallel", "ps"});
    if (!problem.empty())
        return;
    // The client pair logs in to every host; the server pair is the host key they all share.
    for (const char* key : {"client", "server"}) {
        const CommandResult made = runCommand(
            {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (scratch / key).string()});
        if (made.exitCode != 0) {
            problem = "ssh-keygen failed: " + made.err;
            return;
        }
    }
    // Every sshd_config below names this file, so the client key made above is the one key that
    // may log in.
    fs::copy_file(scratch / "client.pub", scratch / "authorized_keys");
    std::string clientConfig;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const std::string& address = hosts[i].address;
        const int port = freePort(address);
        const fs::path host = scratch.makeDirectory("host" + std::to_string(i));
        // The script mounts a tmpfs on prefix and on home, and a mount point has to exist first.
        fs::create_directory(host / "prefix");
        fs::create_directory(host / "home");
        writeText(host / "runs.log", "");
        // The FIFO lies inside the host's folder, so that folder must already be there. Its path
        // reaches the script as the last argument, which adds a blocking read to the wrapper,
        // after the logging and before the real program.
        const std::string hold =
            hosts[i].holdsRuns ? scratch.makeFifo("host" + std::to_string(i) + "/hold").string()
                               : "";
        // The wrapper's folder comes first in PATH, so a plain "kaleidor" in a login runs the
        // wrapper. StrictModes is off because sshd would otherwise check the ownership and modes
        // of the folders above the key file.
        writeText(host / "sshd_config",
                  "ListenAddress " + address + ":" + std::to_string(port) + "\nHostKey " +
                      (scratch / "server").string() + "\nAuthorizedKeysFile " +
                      (scratch / "authorized_keys").string() +
                      "\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                      "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                      "PidFile none\nLogLevel ERROR\nSetEnv PATH=" +
                      (host / "prefix" / "bin").string() + ":/usr/bin:/bin" +
                      sanitizerEnvironment() + "\n");
        // Ties the address to its port, so that callers can name a host by address alone.
        clientConfig += "Host " + address + "\n  Port " + std::to_string(port) + "\n";
        std::string error;
        // The order of these arguments is the script's $1 to $7; a change here needs the same
        // change in its second line.
        std::optional<IsolatedScript> server = IsolatedScript::start(
            hostScript,
            {host.string(), workFolder.string(), std::to_string(hosts[i].workBytes),
             KALEIDOR_BUILD_DIR, KALEIDOR_CMAKE, KALEIDOR_BINARY, hold},
            error);
        if (server)
            server->waitUntil([&] { return acceptsConnections(address, port); }, startSeconds,
                              error);
        // Set by a failed start or by a wait that ran out; past this check server holds a value
        // and can be dereferenced.
        if (!error.empty()) {
            problem = "the host " + address + " did not start: " + error;
            return;
        }
        // Both lists grow together, and only for a host that answers, so one index fits both.
        servers.push_back(std::move(*server));
        addresses.push_back(address);
    }
    // The host key is new for each object, so it is accepted unasked and not remembered. BatchMode
    // makes a login that would prompt fail instead of hanging the test.
    writeText(scratch / "ssh_config",
              clientConfig + "Host *\n  User root\n  IdentityFile " +
                  (scratch / "client").string() +
                  "\n  IdentitiesOnly yes\n  UserKnownHostsFile /dev/null\n"
                  "  StrictHostKeyChecking no\n  BatchMode yes\n  LogLevel ERROR\n");
}

// The path is quoted because the result is a single command string, to be split again by whoever
// runs it; run() passes separate arguments and needs no quotes.
std::string SshTestHosts::sshCommand() const
{
    return "ssh -F " + quoted((scratch / "ssh_config").string());
}

// Returns only the lines of standard output; the exit code is dropped, so a failed login and a
// silent command both give an empty list. An index out of range throws.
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

// The log lies outside the mounts private to the host, so it is readable from here without a
// login. The wrapper writes its line before it waits on the FIFO, so a held run is already listed.
std::vector<std::string> SshTestHosts::kaleidorRuns(std::size_t index) const
{
    std::vector<std::string> runs;
    std::istringstream log(readFileText(scratch / ("host" + std::to_string(index)) / "runs.log"));
    for (std::string line; std::getline(log, line);)
        runs.push_back(line);
    return runs;
}

// The entry stays in the list, so the indexes of the other hosts do not shift.
void SshTestHosts::stop(std::size_t index)
{
    servers.at(index).stop();
}
