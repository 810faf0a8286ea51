#pragma once

// --levels [WxH...]: what keeping its level costs an H.264 and an HEVC capture over the costly
// seconds, 48-75 s at 60 fps (1280 x 720 and 1920 x 1080 unless sizes are named). The program
// captures the stretch losslessly once per size; then each codec encodes those frames twice with
// the program's own encoder arguments, with the level's rate caps and without them: the level,
// the peak rate over any one second, the mean rate, and SSIM and PSNR against the lossless
// frames. Prints one Markdown table.
int runAndPrintLevelCost(int sizeCount, char** sizes);
