#pragma once

#include "farmCapture.h"

// A render farm of separate machines, measured on one: this machine's speed drifts by half from
// one minute to the next with load it cannot see, and its hosts share one memory, so the farm's
// pieces are timed beside the capture they are set against. For each row, host 1 captures the
// whole demo plainly while hosts 2 and 3 each render all the row's pieces one at a time, in
// opposite orders, at the same time; a piece's time is the mean of its two. The row's farm is
// those pieces handed out in order to its hosts, each taking the next as it frees up, then the
// join of the pieces, run on host 1 alone. A row takes about as long as a plain capture on a
// third of the cores.
int runAndPrintFarmBeside(int piecesPerHost, const std::vector<FarmRow>& rows);
