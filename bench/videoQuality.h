#pragma once

#include <filesystem>
#include <optional>

// How close a video's frames come to the lossless capture of the same frames, as ffmpeg's ssim
// and psnr filters measure them: both sides in 4:4:4 10-bit YUV, converted from RGB with the
// BT.709 matrix in limited range as the capture converts, so the codec's own loss and its
// chroma's subsampling count, and nothing else.
struct VideoQuality
{
    double ssimLuma = 0;
    double ssimAll = 0;
    double psnrLuma = 0; // dB
    double psnrAll = 0;
};

// Nothing, with one line on standard error, when ffmpeg fails or prints no summary.
std::optional<VideoQuality> measureQuality(const std::filesystem::path& video,
                                           const std::filesystem::path& lossless);
