// Kaleidor's benchmark: what a frame, the start-up and the memory cost, each set beside the
// driver's floor or a plain alternative measured in the same run, alternating, as medians.
// Without arguments it measures at llvmpipe thread counts 1, 2 and the machine's cores (or
// at the counts given) in child processes of its own, and prints one table.
#include "benchTable.h"
#include "frameCosts.h"
#include "startupCost.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main(int argumentCount, char** arguments)
{
    if (argumentCount == 2 && std::strcmp(arguments[1], "--frames") == 0)
        return runFrameCosts();
    if (argumentCount == 2 && std::strcmp(arguments[1], "--startup") == 0)
        return runStartupCost();
    if (argumentCount == 2 && std::strcmp(arguments[1], "--bare") == 0)
        return runBareProgram();

    std::vector<int> threadCounts;
    for (int a = 1; a < argumentCount; ++a)
        threadCounts.push_back(std::stoi(arguments[a]));
    if (threadCounts.empty())
        threadCounts = {1, 2, int(std::thread::hardware_concurrency())};
    return runAndPrintTable(threadCounts);
}
