/*
 * Falls back to the codec's piece container when the output's cannot hold pieces.
 */
#include "pieces/pieceFormat.h"

std::string pieceExtension(VideoContainer output, VideoCodec codec)
{
    const VideoContainer pieces =
        containerRow(output).holdsPieces ? output : codecRow(codec).pieceContainer;
    return containerRow(pieces).extension;
}
