#pragma once

#include <cstdint>
#include <string>

// Child process of the benchmark: the parts of a capture measured apart, in one process at the
// LP_NUM_THREADS it was given, for video frames [first, end) at 60 fps and 1280 x 720. In turn,
// chunk by chunk: the frames drawn into the capture's offscreen target and glFinished (render);
// drawn and read back as the capture reads them (readback), the pixels kept in memory; and then
// those pixels encoded alone by ffmpeg with the capture's own arguments, as .mp4 (encode) and as
// .webm (encodeWebm), into files in `folder`. Writes "key value" lines: wall seconds and CPU
// seconds of all threads (the encoder's from its rusage) of each part, and the frame count. Without
// `renderOnly` the render pass is left out, to save its time over long stretches.
int runCaptureCosts(std::int64_t first, std::int64_t end, const std::string& folder,
                    bool renderOnly);
