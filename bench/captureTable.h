#pragma once

#include <vector>

// Runs the real program's captures at each number of jobs, and the capture's parts measured
// apart, and prints the capture table on standard output. Takes about half an hour.
int runAndPrintCaptureTable(const std::vector<int>& jobCounts);
