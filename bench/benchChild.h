#pragma once

#include <map>
#include <string>

// What a child process of the benchmark wrote: "key number" lines, and "text.key words" lines.
struct Results
{
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;

    double operator[](const std::string& key) const
    {
        const auto found = numbers.find(key);
        return found != numbers.end() ? found->second : 0.0;
    }
};

// This program's own path, to run itself as a child.
std::string ownPath();

// Runs this program again with `arguments` (already quoted for the shell) at an llvmpipe thread
// count, which llvmpipe reads when the context is made, and reads its results. The shader cache
// is off so that the start-up shows the compile, not a cache hit; there is no sound card, so
// the music plays into OpenAL's null output. A failed child is named on standard error.
Results runChild(const std::string& arguments, int threads);
