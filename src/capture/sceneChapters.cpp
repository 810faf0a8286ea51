#include "capture/sceneChapters.h"

#include "demo/displayTimeline.h"
#include "demo/sceneTimeline.h"

namespace {

// The scene video frame `frame` shows: that of the display frame it shows.
int sceneOfVideoFrame(std::int64_t frame, int fps)
{
    return sceneAt(displayMoment(displayFrameOfVideoFrame(frame, fps)));
}

// The first frame from `first` to `end` that shows a scene after `scene`, or `end`: the scenes
// only ever follow each other, so a search by halves finds it.
std::int64_t firstFrameAfterScene(int scene, std::int64_t first, std::int64_t end, int fps)
{
    while (first < end) {
        const std::int64_t middle = first + (end - first) / 2;
        if (sceneOfVideoFrame(middle, fps) > scene)
            end = middle;
        else
            first = middle + 1;
    }
    return first;
}

} // namespace

std::vector<Chapter> sceneChapters(const FrameRange& frames)
{
    std::vector<Chapter> chapters;
    for (std::int64_t start = frames.first; start < frames.end;) {
        const int scene = sceneOfVideoFrame(start, frames.fps);
        const std::int64_t next = firstFrameAfterScene(scene, start, frames.end, frames.fps);
        chapters.push_back(
            {start - frames.first, next - frames.first, frames.fps, sceneName(scene)});
        start = next;
    }
    return chapters;
}
