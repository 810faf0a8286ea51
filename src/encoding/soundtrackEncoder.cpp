/*
 * Runs one ffmpeg child per soundtrack cut: start() launches it and keeps the cut and output path,
 * from which finish(), after waiting, builds the cut to join.
 */
#include "encoding/soundtrackEncoder.h"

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
    // Also taken after a start() that failed, which leaves encoder empty.
    if (!encoder) {
        error = "the soundtrack was never encoded";
        return std::nullopt;
    }
    const int status = encoder->wait();
    if (!exitedCleanly(status)) {
        error = describeFailure("encoding the soundtrack", status, encoder->lastErrorLine(),
                                encoder->killedForMemory());
        return std::nullopt;
    }
    // The new file holds only the stretch, so a cut of 30 s from 12 s becomes 30 s from 0.
    return soundtrackCutIn(encoded, cut);
}
