#pragma once

#include <vector>

// Runs the child processes at each llvmpipe thread count and prints the table of results,
// one column per thread count, on standard output.
int runAndPrintTable(const std::vector<int>& threadCounts);
