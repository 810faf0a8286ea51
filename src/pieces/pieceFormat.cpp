#include "pieces/pieceFormat.h"

std::string pieceExtension(VideoContainer output, bool lossless)
{
    if (lossless && losslessSupported(output))
        return ".nut";
    if (output == VideoContainer::webm)
        return ".webm";
    return ".mp4";
}
