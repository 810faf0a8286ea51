#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A chapter of a video, as a player lists it: frames `first` to `end` (not included) of the
// file, counted from its own first frame, at `fps` frames a second.
struct Chapter
{
    std::int64_t first;
    std::int64_t end;
    int fps;
    std::string title;
};

// The chapters as ffmpeg's metadata file (";FFMETADATA1"), each in frames of its own rate, the
// title's '=', ';', '#', '\' and line breaks escaped as that format needs.
std::string chapterMetadataText(const std::vector<Chapter>& chapters);

// The same file as an input named by its content, a "data:" URL: ffmpeg reads it from its own
// argument, so no file is made beside the video, nor left behind by a failed run.
std::string chapterMetadataUrl(const std::vector<Chapter>& chapters);
