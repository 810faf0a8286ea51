#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Cuts a byte stream read in arbitrary pieces into lines. A line ends at '\n' or '\r' (progress
// output redraws with '\r'), so "\r\n" gives one line and an empty one. A line longer than
// maxLineBytes keeps its start and drops the rest, so a child writing without line breaks
// cannot grow the buffer without bound.
class OutputLines
{
public:
    using LineHandler = std::function<void(const std::string& line)>;

    explicit OutputLines(LineHandler onLine, std::size_t maxLineBytes = 4096);

    void feed(std::string_view bytes);
    // End of the stream: a last line without a line break is handed on too.
    void finish();

private:
    LineHandler onLine;
    std::size_t maxLineBytes;
    std::string pending;
};

// A line as one line of a message for a person: surrounding white space trimmed, control
// characters (a terminal would act on them) shown as '?', cut to at most maxBytes bytes at a
// character boundary, with "..." when cut.
std::string lineForDisplay(std::string_view line, std::size_t maxBytes = 300);
