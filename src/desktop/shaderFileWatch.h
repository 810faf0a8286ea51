#pragma once

#include <filesystem>
#include <memory>
#include <string>

// Watches the two shader files through their folders' change notifications, so that a file
// saved in place and one an editor writes beside it and renames over it are both seen. Each
// platform has its own notifications (inotify on Linux, ReadDirectoryChangesW on Windows); where
// they cannot be had, one line on standard error says so, and nothing is ever seen.
class ShaderFileWatch
{
public:
    ShaderFileWatch(const std::filesystem::path& vertexPath,
                    const std::filesystem::path& fragmentPath);
    ~ShaderFileWatch();
    ShaderFileWatch(const ShaderFileWatch&) = delete;
    ShaderFileWatch& operator=(const ShaderFileWatch&) = delete;

    // Whether either file was written or replaced since the last call, once its writer is
    // done with it; never waits.
    bool changed();

    // Whether a changed file's name is one of the two.
    bool watches(const std::string& name) const
    {
        return name == vertexName || name == fragmentName;
    }

private:
    // The platform's notifications.
    struct Notifications;
    std::unique_ptr<Notifications> notifications;
    std::string vertexName;
    std::string fragmentName;
};

// The folder a file's notifications come from.
inline std::filesystem::path watchedFolderOf(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}
