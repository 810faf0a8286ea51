/*
 * Turns text a program shows or prints into values a test can check: a title is matched against
 * its punctuation, and a growing output is polled and recounted.
 */
#include "support/workbenchReadout.h"

#include <chrono>
#include <regex>
#include <thread>

std::optional<double> titleSeconds(const std::string& title)
{
    static const std::regex moment(R"(— ([0-9]+\.[0-9]{2}) s ·)");
    std::smatch match;
    if (!std::regex_search(title, match, moment))
        return std::nullopt;
    return std::stod(match[1]);
}

bool isPaused(const std::string& title)
{
    return title.ends_with("· paused");
}

long occurrences(const std::string& text, const std::string& part)
{
    long count = 0;
    // Stepping by one character counts overlapping matches: "aa" occurs twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

bool waitForOccurrences(const std::function<std::string()>& read, const std::string& part,
                        long count, double timeoutSeconds)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (occurrences(read(), part) < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A last read after the loop, so one occurrence too many fails as well.
    return occurrences(read(), part) == count;
}
