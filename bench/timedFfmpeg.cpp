/*
 * Measures the CPU time of every ffmpeg started through a changed PATH. TimedFfmpeg::create writes
 * a shell script named ffmpeg that starts this benchmark again in its --timed-ffmpeg mode; there
 * runTimedFfmpeg runs the real program, waits for it and appends a line to the log. The log file
 * is the only link between those processes and the object, which adds up its lines by role.
 */
#include "timedFfmpeg.h"

#include "benchChild.h"
#include "process/programOnPath.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and opened again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char letter : text)
        quoted += letter == '\'' ? std::string("'\\''") : std::string(1, letter);
    return quoted + "'";
}

double seconds(const timeval& time)
{
    return double(time.tv_sec) + double(time.tv_usec) * 1e-6;
}

} // namespace

std::optional<TimedFfmpeg> TimedFfmpeg::create(const fs::path& folder)
{
    const std::optional<fs::path> real = findProgramOnPath("ffmpeg");
    if (!real) {
        std::fprintf(stderr, "ffmpeg is not on PATH\n");
        return std::nullopt;
    }
    TimedFfmpeg timed;
    timed.binFolder = folder / "timed-bin";
    timed.log = folder / "ffmpeg-times.txt";
    std::error_code error;
    // An error here is not checked on its own: without the folder the script cannot be written,
    // and that is reported below.
    fs::create_directories(timed.binFolder, error);
    const fs::path script = timed.binFolder / "ffmpeg";
    {
        std::ofstream out(script);
        // The real program goes in as an absolute path, so the script works from any directory and
        // does not find itself on PATH.
        out << "#!/bin/sh\nexec " << shellQuoted(ownPath()) << " --timed-ffmpeg "
            << shellQuoted(timed.log.string()) << " " << shellQuoted(fs::absolute(*real).string())
            << " \"$@\"\n";
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write %s\n", script.c_str());
            return std::nullopt;
        }
    }
    fs::permissions(script, fs::perms::owner_all, fs::perm_options::replace, error);
    timed.clear();
    return timed;
}

std::string TimedFfmpeg::pathEntry() const
{
    const char* path = std::getenv("PATH");
    return "PATH=" + binFolder.string() + ":" + (path ? path : "/usr/bin:/bin");
}

void TimedFfmpeg::clear() const
{
    std::ofstream(log, std::ios::trunc);
}

double TimedFfmpeg::loggedSeconds(bool encoders) const
{
    std::ifstream in(log);
    double total = 0;
    double spent = 0;
    std::string role;
    while (in >> spent >> role)
        if ((role == "encoder") == encoders)
            total += spent;
    return total;
}

double TimedFfmpeg::encoderSeconds() const
{
    return loggedSeconds(true);
}

double TimedFfmpeg::otherSeconds() const
{
    return loggedSeconds(false);
}

int runTimedFfmpeg(int argumentCount, char** arguments)
{
    if (argumentCount < 4) {
        std::fprintf(stderr, "kaleidorBench --timed-ffmpeg LOG FFMPEG ARGS...\n");
        return 2;
    }
    const char* log = arguments[2];
    char** program = arguments + 3;
    bool readsFrames = false;
    // An argument that is exactly rawvideo marks an ffmpeg fed with raw frames, the encoder.
    for (char** argument = program; *argument != nullptr; ++argument)
        readsFrames = readsFrames || std::strcmp(*argument, "rawvideo") == 0;
    pid_t pid = -1;
    if (posix_spawn(&pid, program[0], nullptr, nullptr, program, environ) != 0) {
        std::perror(program[0]);
        return 127;
    }
    // The real ffmpeg stays in this process's group, which the capture kills to end an encoder.
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            return 1;
    // Append mode puts each line at the current end, so several ffmpegs can share the log. It is
    // written before the signal below, which may end this process.
    if (FILE* out = std::fopen(log, "a")) {
        std::fprintf(out, "%.3f %s\n", seconds(usage.ru_utime) + seconds(usage.ru_stime),
                     readsFrames ? "encoder" : "other");
        std::fclose(out);
    }
    if (WIFSIGNALED(status)) {
        // Dies of the same signal as the real ffmpeg, so the caller sees the same wait status as
        // without the wrapper.
        std::signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
