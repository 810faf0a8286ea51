#pragma once

// --worker-memory: the peak memory of one capture worker (the program rendering a piece and its
// encoder, as a worker of a parallel capture runs them) for each codec at three sizes at one
// render thread, and at 3840 x 2160 at four, each against the estimate the program sizes its
// workers by (captureWorkerMemory) and the figures a straight line through the three sizes
// gives. Then a whole capture at the default workers in the room the program sees, its peak
// against the estimate for its workers. Prints Markdown tables.
int runAndPrintWorkerMemory();
