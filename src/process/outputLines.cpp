/*
 * Gathers bytes into a pending line that survives between calls, passes each finished line to a
 * callback, and separately makes a line fit for display.
 */
#include "process/outputLines.h"

#include <utility>

OutputLines::OutputLines(LineHandler onLine, std::size_t maxLineBytes)
    : onLine(std::move(onLine)), maxLineBytes(maxLineBytes)
{}

void OutputLines::feed(std::string_view bytes)
{
    for (char byte : bytes) {
        if (byte == '\n' || byte == '\r') {
            // The handler gets the buffer itself by reference, so it is cleared only afterwards.
            onLine(pending);
            pending.clear();
        } else if (pending.size() < maxLineBytes) {
            pending.push_back(byte);
        }
    }
}

void OutputLines::finish()
{
    // Nothing is pending when the stream ended on a line break, so no extra empty line is
    // reported.
    if (!pending.empty())
        onLine(pending);
    pending.clear();
}

namespace {

bool isSpace(unsigned char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\v' || byte == '\f';
}

bool isContinuationByte(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::string lineForDisplay(std::string_view line, std::size_t maxBytes)
{
    while (!line.empty() && isSpace(static_cast<unsigned char>(line.front())))
        line.remove_prefix(1);
    while (!line.empty() && isSpace(static_cast<unsigned char>(line.back())))
        line.remove_suffix(1);

    std::string shown;
    shown.reserve(line.size() < maxBytes ? line.size() : maxBytes);
    for (char byte : line) {
        const unsigned char code = static_cast<unsigned char>(byte);
        shown.push_back(code < 0x20 || code == 0x7F ? '?' : byte);
    }
    if (shown.size() <= maxBytes)
        return shown;

    const std::string ellipsis = "...";
    std::size_t cut = maxBytes > ellipsis.size() ? maxBytes - ellipsis.size() : 0;
    // shown[cut] is the first byte dropped. With maxBytes 10, cut starts at 7; if a two-byte
    // character fills 6 and 7, it moves back to 6.
    while (cut > 0 && isContinuationByte(static_cast<unsigned char>(shown[cut])))
        --cut;
    shown.resize(cut);
    return shown + ellipsis;
}
