/*
 * Turns chapters into ffmpeg metadata text, escaping each title, and can wrap that text as a data
 * URL to pass as an input.
 */
#include "encoding/videoChapters.h"

namespace {

std::string escapedValue(const std::string& value)
{
    std::string escaped;
    for (char letter : value) {
        // A title "a=b" becomes "a\=b"; the backslash is escaped too, so one in a title is not
        // read as an escape.
        if (letter == '=' || letter == ';' || letter == '#' || letter == '\\' || letter == '\n')
            escaped += '\\';
        escaped += letter;
    }
    return escaped;
}

} // namespace

std::string chapterMetadataText(const std::vector<Chapter>& chapters)
{
    std::string text = ";FFMETADATA1\n";
    // At 30 fps, first 60 and end 150 run from 2 s to 5 s.
    for (const Chapter& chapter : chapters)
        text += "[CHAPTER]\nTIMEBASE=1/" + std::to_string(chapter.fps) +
                "\nSTART=" + std::to_string(chapter.first) +
                "\nEND=" + std::to_string(chapter.end) + "\ntitle=" + escapedValue(chapter.title) +
                "\n";
    return text;
}

std::string chapterMetadataUrl(const std::vector<Chapter>& chapters)
{
    // Without ";base64" ffmpeg takes everything after the first comma as it is.
    return "data:," + chapterMetadataText(chapters);
}
