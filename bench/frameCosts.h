#pragma once

// Child process of the benchmark: every frame-cost variant in one context, alternated, written
// as "key value" lines (seconds per frame) on standard output.
int runFrameCosts();
