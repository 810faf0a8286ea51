#pragma once

// Child processes of the benchmark, each a fresh process so that start-up and peak memory are
// those of a real run. Each writes "key value" lines on standard output.

// The demo's start-up step by step up to the first frame presented, then one frame of every
// scene, the peak resident memory, and the instance fields' build against plain identities.
int runStartupCost();

// The same window, context and music with nothing of ours: the memory our own code adds is
// the demo's peak minus this one's.
int runBareProgram();
