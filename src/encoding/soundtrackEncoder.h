#pragma once

#include "encoding/encoderArguments.h"
#include "process/childProcess.h"

#include <filesystem>
#include <optional>
#include <string>

// The soundtrack's cut encoded alone, by an ffmpeg of its own, while the frames are rendered
// elsewhere: the join that puts picture and sound together then only copies streams. Encoding
// the AAC at the join took 1.7 s after the last worker had ended, with every core but one idle.
class SoundtrackEncoder
{
public:
    // Starts encoding the cut into `output`, in the codec a video of that container takes; false,
    // with one line in `error`, when ffmpeg cannot start.
    bool start(const AudioCut& cut, VideoContainer container, const std::filesystem::path& output,
               std::string& error);

    // Waits for the encoder to end: the encoded cut, which a join copies, or nothing with one
    // line in `error` saying why ffmpeg failed.
    std::optional<AudioCut> finish(std::string& error);

    bool started() const { return encoder.has_value(); }

private:
    std::optional<ChildProcess> encoder;
    AudioCut cut{};
    std::filesystem::path encoded;
};
