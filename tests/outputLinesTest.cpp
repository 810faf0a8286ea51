/*
 * Feeds a stream in chosen pieces through OutputLines and compares the lines its callback
 * collects, then checks lineForDisplay on single lines; both tests walk a table of cases.
 */
#include "process/outputLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> linesOf(const std::vector<std::string>& pieces, std::size_t maxBytes)
{
    std::vector<std::string> lines;
    OutputLines splitter([&](const std::string& line) { lines.push_back(line); }, maxBytes);
    for (const std::string& piece : pieces)
        splitter.feed(piece);
    // Only this call tells the splitter that the stream is over, so the unended "last" of
    // "done\nlast" is delivered too.
    splitter.finish();
    return lines;
}

TEST(OutputLines, CutsAStreamReadInAnyPiecesIntoLines)
{
    struct Case
    {
        const char* why;
        std::vector<std::string> pieces;
        std::vector<std::string> expected;
    };
    // At the limit of 16, the 19 bytes before the last case's first break lose XYZ, and the next
    // line starts afresh. In "\r\n" each character ends a line, hence the empty one.
    const Case cases[] = {
        {"a line split across reads is one line",
         {"fra", "mes 1", "2\nframes 2", "4\n"},
         {"frames 12", "frames 24"}},
        {"a last line without a line break still counts", {"done\nlast"}, {"done", "last"}},
        {"a carriage return ends a line, as progress output redraws", {"a\rb\r\n"}, {"a", "b", ""}},
        {"nothing at all gives no line", {}, {}},
        {"a line longer than the limit keeps its start",
         {"0123456789", "abcdefXYZ\nnext\n"},
         {"0123456789abcdef", "next"}},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(linesOf(testCase.pieces, 16), testCase.expected) << testCase.why;
}

TEST(OutputLines, ShowsALineAsOneTrimmedSafeLine)
{
    struct Case
    {
        const char* why;
        std::string line;
        std::string expected;
    };
    // The limit of 24 bytes includes the three dots, so 30 x's keep 21. After 20 x's, a cut at 21
    // would halve a two-byte character, so 20 stay, 23 bytes with the dots.
    const Case cases[] = {
        {"white space around is trimmed", "  \tError opening output  \t", "Error opening output"},
        {"an escape sequence cannot reach the terminal", "bad\x1b[31mred", "bad?[31mred"},
        {"a long line is cut with an ellipsis", std::string(30, 'x'), std::string(21, 'x') + "..."},
        {"the cut never splits a character: \xc3\xa9 is two bytes",
         std::string(20, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9", std::string(20, 'x') + "..."},
        {"a line of exactly the limit stays whole", std::string(24, 'x'), std::string(24, 'x')},
        {"blank is empty", " \t ", ""},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(lineForDisplay(testCase.line, 24), testCase.expected) << testCase.why;
}

} // namespace
