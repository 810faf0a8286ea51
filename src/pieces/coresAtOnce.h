#pragma once

#include <cstddef>
#include <functional>

// Calls job(0) to job(count - 1), a core's worth at a time (a thread for each usable core), and
// returns once all have run. After an interrupt no further job starts.
void runOnCores(std::size_t count, const std::function<void(std::size_t)>& job);
