/*
 * Writes a capture's settings as shell assignments and renders nothing. printCapturePlan looks up
 * the codec and container rows, settles the values that depend on them and passes each to
 * printVariable, which quotes it so that spaces and quotes in a path survive the shell.
 */
#include "cli/capturePlan.h"

#include "capture/pieceLength.h"
#include "pieces/pieceFormat.h"

#include <string>

namespace {

// In single quotes, where a shell takes every character as it is but the quote itself.
std::string shellQuoted(const std::string& text)
{
    // A quote in the text closes the string, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void printVariable(std::ostream& out, const char* name, const std::string& value)
{
    out << name << "=" << shellQuoted(value) << "\n";
}

} // namespace

void printCapturePlan(const CaptureSettings& settings, std::ostream& out)
{
    const CodecRow& codec = codecRow(settings.codec);
    const ContainerRow& container = containerRow(settings.container);
    std::string crf;
    if (settings.crf)
        crf = std::to_string(*settings.crf);
    else if (codec.crf)
        crf = std::to_string(codec.crf->standard);
    printVariable(out, "output", std::filesystem::absolute(settings.output).string());
    printVariable(out, "container", std::string(container.extension).substr(1));
    printVariable(out, "codec", codec.name);
    printVariable(out, "crf", crf);
    printVariable(out, "pieceExtension", pieceExtension(settings.container, settings.codec));
    printVariable(out, "sound", settings.soundtrack ? container.soundCodec : "");
    // The pieces' container may differ from the output's, so a made-up file name finds it. The
    // result is used untested: pieceExtension must return an extension containerForPath knows.
    const std::optional<VideoContainer> pieces =
        containerForPath("piece" + pieceExtension(settings.container, settings.codec));
    printVariable(out, "pieceSound", containerRow(*pieces).soundCodec);
    printVariable(out, "fps", std::to_string(settings.frames.fps));
    printVariable(out, "firstFrame", std::to_string(settings.frames.first));
    printVariable(out, "frames", std::to_string(settings.frames.count()));
    const std::int64_t fewest = fewestPieceFrames(settings.level, settings.frames.fps);
    printVariable(out, "fewestPieceFrames", std::to_string(fewest));
    printVariable(out, "mostPieces", std::to_string(mostPiecesOf(settings.frames, fewest)));
    printVariable(out, "jobs", settings.jobs ? std::to_string(*settings.jobs) : "");
    out.flush();
}
