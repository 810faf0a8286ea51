#pragma once

#include <filesystem>
#include <string>

// Watches the two shader files through inotify on their folder, so that a file saved in place
// and one an editor writes beside it and renames over it are both seen, once the writer is
// done with it. Without inotify one line on standard error says so, and nothing is ever seen.
class ShaderFileWatch
{
public:
    ShaderFileWatch(const std::filesystem::path& vertexPath,
                    const std::filesystem::path& fragmentPath);
    ~ShaderFileWatch();
    ShaderFileWatch(const ShaderFileWatch&) = delete;
    ShaderFileWatch& operator=(const ShaderFileWatch&) = delete;

    // Whether either file was written or replaced since the last call; never waits.
    bool changed();

private:
    bool watches(const char* name) const;

    int inotifyFd = -1;
    std::string vertexName;
    std::string fragmentName;
};
