#pragma once

#include <vector>

// A render farm simulated on this machine: each host a disjoint set of a third of the cores
// (taskset), rendering `kaleidor --capture --piece K/N` as a scheduler hands the pieces out (the
// next piece to the first host that frees up), then `kaleidor --join`. For 1, 2 and 3 hosts at
// 1280 x 720 and 3840 x 2160 over the whole demo, against one host's plain capture in the same
// run: wall time, speed-up, each piece's wall time, the slowest piece against their mean; then
// 3 hosts at 1280 x 720 with 1 to 3 pieces a host. At 3840 x 2160 only the numbers of hosts
// given run (each of 1 to 3). Takes about an hour on 15 cores.
int runAndPrintFarm(int piecesPerHost, const std::vector<int>& largeHostCounts);
