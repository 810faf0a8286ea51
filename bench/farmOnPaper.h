#pragma once

// A farm of N machines of 15 cores on paper, at 1280 x 720 and 3840 x 2160, from the program's own
// cost model and cut rules and what the farm's measured rows showed a piece and a join to cost
// beyond their frames: `--piece K/N` into equal costs, two pieces a machine as the scripts cut by
// default, the machines taking them in order as they free up; each piece cut again into the
// pieces its workers take in time order, a worker a core; then the join. Prints the table for
// 1 to 64 machines, against one machine's plain capture in the same model.
int runAndPrintFarmOnPaper();
