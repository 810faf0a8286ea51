#pragma once

// --codecs: each codec of the capture's table at 1280 x 720 over 54-66 s, a sample of the costly
// seconds.
// The real program captures the stretch losslessly, its ffmpegs timed (see timedFfmpeg.h), which
// splits the capture's CPU time into its encoders' and the rendering's. Then each codec at each
// crf around its standard one encodes those frames again with the program's own encoder
// arguments, a few at once: its encoder's CPU time and share of the capture it would make, the
// size per minute, and the frames against the lossless ones (see videoQuality.h). Prints one
// Markdown table.
int runAndPrintCodecTable();
