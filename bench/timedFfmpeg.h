#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Every ffmpeg a capture runs, timed by the process itself: a folder whose "ffmpeg", first on
// PATH, runs the real one as a child of this benchmark (--timed-ffmpeg), which appends that
// process's CPU time to a log. So the encoders' share of a capture's CPU time is counted from
// the encoders themselves, not guessed from a run without them.
class TimedFfmpeg
{
public:
    // Makes the folder under `folder`; nothing, with one line on standard error, when ffmpeg is
    // not on PATH or the folder cannot be written.
    static std::optional<TimedFfmpeg> create(const std::filesystem::path& folder);

    // "PATH=..." with the timing folder first, for the capture's environment.
    std::string pathEntry() const;
    // Forgets the times logged so far.
    void clear() const;
    // The CPU seconds logged since the last clear(): of the encoders reading the frames, and
    // of every other ffmpeg (the soundtrack's, the join's).
    double encoderSeconds() const;
    double otherSeconds() const;

private:
    double loggedSeconds(bool encoders) const;

    std::filesystem::path binFolder;
    std::filesystem::path log;
};

// kaleidorBench --timed-ffmpeg LOG FFMPEG ARGS...: runs FFMPEG with ARGS on this process's own
// streams, appends one line "SECONDS encoder" (it read raw frames) or "SECONDS other" to LOG,
// and ends as it did.
int runTimedFfmpeg(int argumentCount, char** arguments);
