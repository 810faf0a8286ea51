#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Calls job(0) to job(count - 1), a core's worth at a time (a thread for each usable core), and
// returns once all have run. After an interrupt no further job starts.
void runOnCores(std::size_t count, const std::function<void(std::size_t)>& job);

// As runOnCores, for jobs that give a result or fail with one line: every result in order, or
// nothing with the line of the first job, in order, that failed (or did not run).
template <class Result>
std::optional<std::vector<Result>>
resultsOnCores(std::size_t count,
               const std::function<std::optional<Result>(std::size_t, std::string&)>& job,
               std::string& error)
{
    std::vector<std::optional<Result>> results(count);
    std::vector<std::string> errors(count);
    runOnCores(count, [&](std::size_t i) { results[i] = job(i, errors[i]); });
    std::vector<Result> all;
    for (std::size_t i = 0; i < count; ++i) {
        if (!results[i]) {
            error = errors[i];
            return std::nullopt;
        }
        all.push_back(std::move(*results[i]));
    }
    return all;
}
