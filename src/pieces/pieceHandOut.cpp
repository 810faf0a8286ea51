/*
 * Builds and parses the one-line messages that pass between a capture and its workers, and reads
 * such lines from a descriptor. The parsers want the line without its break, which is how
 * readHandOutLine returns it. They refuse text beyond the expected form: %n stores how many
 * characters sscanf took, and that count is checked against the line or used to look at what is
 * left.
 */
#include "pieces/pieceHandOut.h"

#include "process/interruptSignals.h"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

std::string pieceFileName(std::size_t index, const std::string& extension)
{
    // Five letters and the up to 20 digits of a 64-bit index fit in 32 bytes; padding to five
    // digits keeps the names sorted by index up to 99999.
    char name[32];
    std::snprintf(name, sizeof name, "piece%05zu", index);
    return name + extension;
}

std::string framesDoneLine(std::uint64_t done)
{
    return "frames " + std::to_string(done);
}

std::optional<std::uint64_t> parseFramesDoneLine(const std::string& line)
{
    std::uint64_t done = 0;
    int length = 0;
    if (std::sscanf(line.c_str(), "frames %" SCNu64 "%n", &done, &length) != 1 ||
        static_cast<std::size_t>(length) != line.size())
        return std::nullopt;
    return done;
}

std::string encoderKilledLine(const EncoderKill& kill)
{
    return "encoder killed " + std::to_string(kill.signal) + (kill.forMemory ? " for memory" : "");
}

std::optional<EncoderKill> parseEncoderKilledLine(const std::string& line)
{
    int signal = 0;
    int length = 0;
    // For "encoder killed 9 for memory" the length is 16, so the rest is " for memory" and sets
    // the flag.
    if (std::sscanf(line.c_str(), "encoder killed %d%n", &signal, &length) != 1 || signal <= 0 ||
        signal >= NSIG)
        return std::nullopt;
    const std::string rest = line.substr(static_cast<std::size_t>(length));
    if (!rest.empty() && rest != " for memory")
        return std::nullopt;
    return EncoderKill{signal, !rest.empty()};
}

std::string nextPieceLine(std::size_t index, const FrameRange& piece)
{
    return "piece " + std::to_string(index) + " " + std::to_string(piece.first) + " " +
           std::to_string(piece.end) + "\n";
}

std::optional<NextPiece> parseNextPieceLine(const std::string& line)
{
    unsigned long long index = 0;
    long long first = 0;
    long long end = 0;
    int length = 0;
    // "piece 7 1200 1320" gives frames 1200 to 1319, as the end is not included.
    if (std::sscanf(line.c_str(), "piece %llu %lld %lld%n", &index, &first, &end, &length) != 3 ||
        static_cast<std::size_t>(length) != line.size() || first < 0 || end <= first)
        return std::nullopt;
    return NextPiece{static_cast<std::size_t>(index), first, end};
}

std::optional<std::string> readHandOutLine(int fd)
{
    // Longer than any line the capture sends: a stream without line breaks ends here too.
    constexpr std::size_t longestLine = 200;
    std::string line;
    while (line.size() < longestLine) {
        // The signal handlers restart a blocked read, so the wait is on the signal too.
        pollfd watched[] = {{fd, POLLIN, 0}, {interruptWakeFd(), POLLIN, 0}};
        if (poll(watched, 2, -1) < 0 && errno != EINTR)
            return std::nullopt;
        if (pendingInterrupt() != 0)
            return std::nullopt;
        // A poll cut short by a signal leaves this at 0, so the loop waits again.
        if (watched[0].revents == 0)
            continue;
        char byte = 0;
        // End of input in mid-line lands here too, and the partial line is dropped.
        if (read(fd, &byte, 1) != 1)
            return std::nullopt;
        if (byte == '\n')
            return line;
        line.push_back(byte);
    }
    return line;
}
