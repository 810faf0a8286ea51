/*
 * Launches this same executable through the shell with a controlled environment and sorts its
 * standard output into numbers and texts by key. runChild reads until the pipe closes and only
 * then collects the exit status, so a failed child still yields the results it managed to print.
 */
#include "benchChild.h"

#include <array>
#include <cstdio>
#include <sstream>
#include <unistd.h>

std::string ownPath()
{
    std::array<char, 4096> path{};
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string(path.data(), size_t(length)) : "kaleidorBench";
}

Results runChild(const std::string& arguments, int threads)
{
    const std::string command = "env LP_NUM_THREADS=" + std::to_string(threads) +
                                " MESA_SHADER_CACHE_DISABLE=true ALSOFT_DRIVERS=null '" +
                                ownPath() + "' " + arguments;
    Results results;
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr)
        return results;
    std::array<char, 1024> line{};
    while (std::fgets(line.data(), int(line.size()), child) != nullptr) {
        std::istringstream fields(line.data());
        std::string key;
        fields >> key;
        if (key.rfind("text.", 0) == 0) {
            std::string text;
            std::getline(fields >> std::ws, text);
            results.texts[key] = text;
        } else {
            double value = 0;
            // A line without a number after its key is dropped, so it never appears as a zero
            // result.
            if (fields >> value)
                results.numbers[key] = value;
        }
    }
    if (pclose(child) != 0)
        std::fprintf(stderr, "benchmark child '%s' at %d threads failed\n", arguments.c_str(),
                     threads);
    return results;
}
