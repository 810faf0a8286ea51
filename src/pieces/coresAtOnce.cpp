/*
 * Threads draw job numbers from one shared counter, so a slow job delays no other thread's next
 * one.
 */
#include "pieces/coresAtOnce.h"

#include "pieces/pieceSchedule.h"
#include "process/interruptSignals.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

void runOnCores(std::size_t count, const std::function<void(std::size_t)>& job)
{
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::min(count, std::size_t(usableCores())); ++t)
        threads.emplace_back([&] {
            // A number drawn after an interrupt is dropped unrun; jobs already running finish.
            for (std::size_t i = next++; i < count && pendingInterrupt() == 0; i = next++)
                job(i);
        });
    for (std::thread& thread : threads)
        thread.join();
}
