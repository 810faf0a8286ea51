#pragma once

// Measures what each two-second stretch of the demo costs to capture in CPU time, at 1280 x 720
// and 3840 x 2160, in one process with one render thread (the share of one core a worker has),
// several stretches at once, and prints them as a table with the part of each that grows with
// the pixel count and the part that does not. A capture of one frame at each size is measured
// beside them, as the start-up to take off.
int runAndPrintStretchCosts(int atOnce);
