// The shader files' watch on Linux: inotify on their folders, whose close-after-write tells
// when the writer is done.
#include "desktop/shaderFileWatch.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sys/inotify.h>
#include <unistd.h>

// Owns the inotify descriptor, -1 while there is none. Closing it also drops the folder watches
// made on it.
struct ShaderFileWatch::Notifications
{
    int inotifyFd = -1;
    ~Notifications()
    {
        if (inotifyFd >= 0)
            close(inotifyFd);
    }
};

ShaderFileWatch::ShaderFileWatch(const std::filesystem::path& vertexPath,
                                 const std::filesystem::path& fragmentPath)
    : notifications(std::make_unique<Notifications>()), vertexName(vertexPath.filename().string()),
      fragmentName(fragmentPath.filename().string())
{
    int& inotifyFd = notifications->inotifyFd;
    inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    bool watching = inotifyFd >= 0;
    // When both files share a folder, inotify gives the same watch back for the second call, so an
    // event is not queued twice. A save in place ends in IN_CLOSE_WRITE, a rename over the file in
    // IN_MOVED_TO.
    for (const auto& folder : {watchedFolderOf(vertexPath), watchedFolderOf(fragmentPath)})
        watching = watching &&
                   inotify_add_watch(inotifyFd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) >= 0;
    if (!watching)
        std::cerr << "Shader files not watched (" << std::strerror(errno)
                  << "): they are not reloaded when they change" << std::endl;
}

// Defaulted here because unique_ptr can delete Notifications only where the type is complete.
ShaderFileWatch::~ShaderFileWatch() = default;

bool ShaderFileWatch::changed()
{
    const int inotifyFd = notifications->inotifyFd;
    if (inotifyFd < 0)
        return false;
    bool seen = false;
    alignas(inotify_event) char buffer[4096];
    // Reads until the queue is empty, so a burst of events from one save gives a single true. The
    // descriptor is non-blocking: an empty queue makes read return -1, which ends the loop.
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
