#pragma once

#include <string>
#include <vector>

// A render farm simulated on this machine: each host a disjoint set of a third of the cores
// (taskset), rendering `kaleidor --capture --piece K/N` as a scheduler hands the pieces out (the
// next piece to the first host that frees up), then `kaleidor --join`. Each row, in the order
// given, is the whole demo at a size on 1 to 3 hosts, against one host's plain capture at that
// size, run once before the size's first row: wall time, speed-up, each piece's wall time, the
// slowest piece against their mean. With withPiecesPerHost, first 3 hosts at 1280 x 720 with 1
// to 3 pieces a host. The default rows take about an hour on 15 cores. A row may name its
// number of pieces: one host rendering the pieces of a larger farm one after another shows
// each piece's time on a host with the machine's memory to itself (with no plain capture).
struct FarmRow
{
    std::string size;
    int hosts;
    int pieces = 0; // 0: the pieces a host times the hosts
};
int runAndPrintFarm(int piecesPerHost, const std::vector<FarmRow>& rows, bool withPiecesPerHost);
