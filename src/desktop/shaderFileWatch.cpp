#include "desktop/shaderFileWatch.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

std::filesystem::path folderOf(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

} // namespace

ShaderFileWatch::ShaderFileWatch(const std::filesystem::path& vertexPath,
                                 const std::filesystem::path& fragmentPath)
    : vertexName(vertexPath.filename().string()), fragmentName(fragmentPath.filename().string())
{
    inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    bool watching = inotifyFd >= 0;
    for (const auto& folder : {folderOf(vertexPath), folderOf(fragmentPath)})
        watching = watching &&
                   inotify_add_watch(inotifyFd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) >= 0;
    if (!watching)
        std::cerr << "Shader files not watched (" << std::strerror(errno)
                  << "): they are not reloaded when they change" << std::endl;
}

ShaderFileWatch::~ShaderFileWatch()
{
    if (inotifyFd >= 0)
        close(inotifyFd);
}

bool ShaderFileWatch::watches(const char* name) const
{
    return name == vertexName || name == fragmentName;
}

bool ShaderFileWatch::changed()
{
    if (inotifyFd < 0)
        return false;
    bool seen = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = read(inotifyFd, buffer, sizeof buffer);
        if (length <= 0)
            return seen;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // A queue that overflowed may have lost the very event wanted.
            if ((event->mask & IN_Q_OVERFLOW) || (event->len > 0 && watches(event->name)))
                seen = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}
