/*
 * Runs external programs to their end with their output captured, and turns what ffmpeg prints
 * into values a test can compare. The functions that judge a video build an ffmpeg command, pass
 * it to runCommand and parse the captured text: hashes and SSIM scores come from standard output,
 * decoding faults from standard error and the exit status. The folder listing at the end reads the
 * file system directly.
 */
#include "support/videoProbe.h"

#include "support/debianPackages.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

// The list must not be empty, as its first entry names the program. A program that cannot be
// started leaves exitCode at -1 and the reason in err; only a failed pipe throws.
CommandResult runCommand(const std::vector<std::string>& arguments)
{
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps these descriptors out of the child, while the adddup2 copies on 1 and 2 stay
    // open there.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // argv needs writable char pointers, so they point into these copies, which must outlive the
    // spawn.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held the write ends, the reads below would never reach end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    CommandResult result;
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = "cannot start " + arguments.front() + whereToGet(arguments.front());
        return result;
    }
    // Both streams read as they come, so neither pipe can fill and stall the program.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                // poll ignores negative descriptors, so a finished stream no longer wakes the
                // loop.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::string> frameHashes(const fs::path& video)
{
    const CommandResult hashed =
        runCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", video.string(), "-map", "0:v",
                    "-pix_fmt", "rgb24", "-f", "framemd5", "-"});
    std::vector<std::string> hashes;
    std::istringstream lines(hashed.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

std::vector<double> frameSsims(const fs::path& video, const fs::path& reference)
{
    // Renumbering gives frame 3 the time 3/30 = 0.1 s in both inputs, so ssim pairs frames by
    // position.
    const CommandResult compared = runCommand(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", video.string(), "-i", reference.string(),
         "-lavfi",
         "[0:v]settb=1/30,setpts=N,scale=in_color_matrix=bt709:in_range=tv,format=gbrp[a];"
         "[1:v]settb=1/30,setpts=N,scale=in_color_matrix=bt709:in_range=tv,format=gbrp[b];"
         "[a][b]ssim=stats_file=-",
         "-f", "null", "-"});
    std::vector<double> ssims;
    std::istringstream lines(compared.out);
    // A line ends like "All:0.98 (17.2)": adding 4 skips "All:", and stod stops at the space.
    for (std::string line; std::getline(lines, line);)
        if (const auto all = line.find("All:"); all != std::string::npos)
            ssims.push_back(std::stod(line.substr(all + 4)));
    return ssims;
}

std::string decodeErrors(const fs::path& video)
{
    const CommandResult decoded =
        runCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", video.string(), "-f", "null", "-"});
    // ffmpeg can report damage and still exit with 0, so either sign makes the result non-empty.
    return decoded.err + (decoded.exitCode == 0 ? "" : "ffmpeg failed to decode");
}

std::vector<std::string> filesOtherThan(const fs::path& folder,
                                        const std::vector<std::string>& expected)
{
    std::vector<std::string> others;
    // Not recursive: a subfolder counts as one entry under its own name.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end())
            others.push_back(name);
    }
    return others;
}
