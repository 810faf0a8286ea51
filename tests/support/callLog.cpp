/*
 * Builds the environment that makes a program log its calls, and turns the log back into records.
 * A test starts the program with callMarkerEnvironment's entries, reads the file with readCallLog
 * once the calls are written, and narrows the result with callsNamed.
 */
#include "support/callLog.h"

#include "support/programRun.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

std::vector<std::string> callMarkerEnvironment(const std::filesystem::path& logPath,
                                               bool framesOnStdout)
{
    const char* preloaded = std::getenv("LD_PRELOAD");
    std::string preload = KALEIDOR_CALL_MARKER;
    // The list is colon-separated and searched in order, so the marker comes first. An unset or
    // empty variable adds no colon.
    if (preloaded != nullptr && *preloaded != '\0')
        preload += std::string(":") + preloaded;
    std::vector<std::string> environment = {"LD_PRELOAD=" + preload,
                                            "KALEIDOR_CALL_LOG=" + logPath.string()};
    if (framesOnStdout)
        environment.push_back("KALEIDOR_FRAMES_ON_STDOUT=1");
    return environment;
}

std::vector<MarkedCall> readCallLog(const std::filesystem::path& logPath)
{
    std::vector<MarkedCall> calls;
    std::istringstream lines(readFileText(logPath));
    for (std::string line; std::getline(lines, line);) {
        // "glViewport 0 0 640 480 12.5" becomes the name, four arguments and 12.5 seconds.
        std::istringstream words(line);
        MarkedCall call;
        words >> call.name;
        std::vector<std::string> rest;
        for (std::string word; words >> word;)
            rest.push_back(word);
        // A blank line or a lone name carries no time and is dropped.
        if (rest.empty())
            continue;
        // The last word is the time; the ones between are the arguments.
        call.seconds = std::stod(rest.back());
        rest.pop_back();
        call.arguments = rest;
        calls.push_back(call);
    }
    return calls;
}

std::vector<MarkedCall> callsNamed(const std::vector<MarkedCall>& calls, const std::string& name)
{
    std::vector<MarkedCall> named;
    for (const auto& call : calls)
        if (call.name == name)
            named.push_back(call);
    return named;
}

double monotonicSeconds()
{
    // libstdc++'s steady_clock is CLOCK_MONOTONIC, the clock the marker writes.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
