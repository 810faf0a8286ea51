#include "support/sshTestHosts.h"

#include "support/programRun.h"
#include "support/videoProbe.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double startSeconds = 30;

sockaddr_in socketAddress(const std::string& address, int port)
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr);
    return socketAddress;
}

// A port nothing listens on at this address: the kernel's choice, given back at once.
int freePort(const std::string& address)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in bound = socketAddress(address, 0);
    socklen_t length = sizeof bound;
    int port = 0;
    if (bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        port = ntohs(bound.sin_port);
    close(listener);
    return port;
}

bool accepts(const std::string& address, int port)
{
    const int connection = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in peer = socketAddress(address, port);
    const bool connected =
        connect(connection, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    close(connection);
    return connected;
}

// Whether the process has ended (a zombie not yet reaped, or gone).
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

std::string quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The sanitized build's settings travel with each login, so its programs run there as here.
std::string sanitizerEnvironment()
{
    std::string settings;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "LD_PRELOAD"})
        if (const char* value = std::getenv(name))
            settings += std::string(" ") + name + "=" + value;
    return settings;
}

// Run in the host's own namespaces as root: the mounts only it sees, the install, then sshd.
const char* hostScript = R"(set -e
host=$1 work=$2 workBytes=$3 build=$4 cmake=$5
mount -t tmpfs tmpfs /run
mkdir -m 0755 /run/sshd
mount -t tmpfs tmpfs /root
if [ "$workBytes" = 0 ]; then mount -t tmpfs tmpfs "$work"; else mount -t tmpfs -o size="$workBytes" tmpfs "$work"; fi
mount -t tmpfs tmpfs "$host/prefix"
"$cmake" --install "$build" --prefix "$host/prefix" >/dev/null
# The installed program, run through a record of each run's arguments kept outside the host.
mv "$host/prefix/bin/kaleidor" "$host/prefix/bin/kaleidor.installed"
printf '#!/bin/sh\necho "$*" >>"%s"\nexec "%s" "$@"\n' "$host/runs.log" \
    "$host/prefix/bin/kaleidor.installed" >"$host/prefix/bin/kaleidor"
chmod +x "$host/prefix/bin/kaleidor"
mount -t tmpfs tmpfs "$build"
exec /usr/sbin/sshd -D -e -f "$host/sshd_config"
)";

} // namespace

SshTestHosts::SshTestHosts(const std::vector<SshTestHostSettings>& hosts,
                           const fs::path& workFolder)
{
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
        writeText(host / "runs.log", "");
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
        std::optional<ChildProcess> server = ChildProcess::start(
            {"unshare", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc",
             "--propagation", "private", "/bin/bash", "-c", hostScript, "host", host.string(),
             workFolder.string(), std::to_string(hosts[i].workBytes), KALEIDOR_BUILD_DIR,
             KALEIDOR_CMAKE},
            ChildOptions{false, false, {}, {}}, error);
        if (!server) {
            problem = "cannot start the host " + address + ": " + error;
            return;
        }
        servers.push_back(std::move(*server));
        addresses.push_back(address);

        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(startSeconds);
        while (!accepts(address, port)) {
            if (ended(servers.back().pid())) {
                problem = "the host " + address + " ended: " + servers.back().lastErrorLine();
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                problem = "the host " + address + " did not answer";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    writeText(scratch / "ssh_config",
              clientConfig + "Host *\n  User root\n  IdentityFile " +
                  (scratch / "client").string() +
                  "\n  IdentitiesOnly yes\n  UserKnownHostsFile /dev/null\n"
                  "  StrictHostKeyChecking no\n  BatchMode yes\n  LogLevel ERROR\n");
}

SshTestHosts::~SshTestHosts()
{
    // Each server's unshare goes, and with it the namespace's first process and all it runs.
    for (ChildProcess& server : servers)
        server.kill();
}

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

std::vector<std::string> SshTestHosts::kaleidorRuns(std::size_t index) const
{
    std::vector<std::string> runs;
    std::istringstream log(readFileText(scratch / ("host" + std::to_string(index)) / "runs.log"));
    for (std::string line; std::getline(log, line);)
        runs.push_back(line);
    return runs;
}
