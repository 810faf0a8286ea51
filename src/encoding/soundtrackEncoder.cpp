#include "encoding/soundtrackEncoder.h"

#include <sys/wait.h>

bool SoundtrackEncoder::start(const AudioCut& soundtrack, VideoContainer container,
                              const std::filesystem::path& output, std::string& error)
{
    cut = soundtrack;
    encoded = output;
    ChildOptions options;
    options.pipeStdin = false;
    encoder = ChildProcess::start(soundtrackArguments(cut, container, output), options, error);
    if (!encoder)
        error = "cannot start ffmpeg for the soundtrack: " + error;
    return encoder.has_value();
}

std::optional<AudioCut> SoundtrackEncoder::finish(std::string& error)
{
    if (!encoder) {
        error = "the soundtrack was never encoded";
        return std::nullopt;
    }
    const int status = encoder->wait();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "encoding the soundtrack failed (" + describeExitStatus(status) + ")";
        if (!encoder->lastErrorLine().empty())
            error += ": " + encoder->lastErrorLine();
        return std::nullopt;
    }
    return soundtrackCutIn(encoded, cut);
}
