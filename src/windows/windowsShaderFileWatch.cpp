// The shader files' watch on Windows: ReadDirectoryChangesW on their folders, asked for again
// each time it answers. Windows says nothing when a writer closes a file, so a change counts once
// the files have been quiet for a moment: a save seen half-written would fail to build.
#include "desktop/shaderFileWatch.h"

#include <SFML/System/Clock.hpp>

#include <iostream>
#include <system_error>
#include <vector>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

// A save that truncates the file and then writes it gives several notifications.
constexpr float quietSeconds = 0.1f;

constexpr DWORD watchedChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;

// One folder's notifications, read without waiting through an overlapped request.
class FolderNotifications
{
public:
    explicit FolderNotifications(const fs::path& folder)
    {
        directory =
            CreateFileW(folder.wstring().c_str(), FILE_LIST_DIRECTORY,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (directory == INVALID_HANDLE_VALUE)
            return;
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        listening = overlapped.hEvent != nullptr && askAgain();
    }

    ~FolderNotifications()
    {
        if (listening) {
            // The request writes into the buffer until it is cancelled for certain.
            CancelIoEx(directory, &overlapped);
            DWORD ignored = 0;
            GetOverlappedResult(directory, &overlapped, &ignored, TRUE);
        }
        if (overlapped.hEvent != nullptr)
            CloseHandle(overlapped.hEvent);
        if (directory != INVALID_HANDLE_VALUE)
            CloseHandle(directory);
    }
    FolderNotifications(const FolderNotifications&) = delete;
    FolderNotifications& operator=(const FolderNotifications&) = delete;

    bool isListening() const { return listening; }

    // Whether a file that `watches` accepts changed, or notifications were lost, since the last
    // call.
    bool sawChange(const ShaderFileWatch& watch)
    {
        bool seen = false;
        // Bounded, should a folder answer every request at once.
        for (int answers = 0; listening && answers < 64; ++answers) {
            DWORD length = 0;
            const bool answered = GetOverlappedResult(directory, &overlapped, &length, FALSE);
            if (!answered && GetLastError() == ERROR_IO_INCOMPLETE)
                break;
            // A failed request or no length: more changed than the buffer could hold, perhaps
            // the wanted file among them.
            seen = seen || !answered || length == 0 || namesWatchedFile(watch, length);
            listening = askAgain();
        }
        return seen;
    }

private:
    bool askAgain()
    {
        ResetEvent(overlapped.hEvent);
        return ReadDirectoryChangesW(directory, buffer.data(),
                                     static_cast<DWORD>(buffer.size() * sizeof(DWORD)), FALSE,
                                     watchedChanges, nullptr, &overlapped, nullptr) != 0;
    }

    bool namesWatchedFile(const ShaderFileWatch& watch, DWORD length) const
    {
        const auto* bytes = reinterpret_cast<const char*>(buffer.data());
        for (DWORD at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(bytes + at);
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(WCHAR));
            // Saved in place, made new, or renamed over the old one by an editor.
            if (entry->Action != FILE_ACTION_REMOVED &&
                entry->Action != FILE_ACTION_RENAMED_OLD_NAME &&
                watch.watches(fs::path(name).filename().string()))
                return true;
            if (entry->NextEntryOffset == 0)
                break;
            at += entry->NextEntryOffset;
        }
        return false;
    }

    HANDLE directory = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
    // DWORD-aligned, as the notifications must be.
    std::vector<DWORD> buffer = std::vector<DWORD>(4096);
    bool listening = false;
};

} // namespace

struct ShaderFileWatch::Notifications
{
    std::vector<std::unique_ptr<FolderNotifications>> folders;
    bool changePending = false;
    sf::Clock sinceLastChange;
};

ShaderFileWatch::ShaderFileWatch(const fs::path& vertexPath, const fs::path& fragmentPath)
    : notifications(std::make_unique<Notifications>()), vertexName(vertexPath.filename().string()),
      fragmentName(fragmentPath.filename().string())
{
    const fs::path vertexFolder = watchedFolderOf(vertexPath);
    const fs::path fragmentFolder = watchedFolderOf(fragmentPath);
    std::vector<fs::path> folders = {vertexFolder};
    std::error_code error;
    if (!fs::equivalent(vertexFolder, fragmentFolder, error))
        folders.push_back(fragmentFolder);
    for (const fs::path& folder : folders) {
        auto watch = std::make_unique<FolderNotifications>(folder);
        if (!watch->isListening()) {
            std::cerr << "Shader files not watched ("
                      << std::system_category().message(static_cast<int>(GetLastError()))
                      << "): they are not reloaded when they change" << std::endl;
            notifications->folders.clear();
            return;
        }
        notifications->folders.push_back(std::move(watch));
    }
}

ShaderFileWatch::~ShaderFileWatch() = default;

bool ShaderFileWatch::changed()
{
    Notifications& state = *notifications;
    for (const auto& folder : state.folders)
        if (folder->sawChange(*this)) {
            state.changePending = true;
            state.sinceLastChange.restart();
        }
    if (!state.changePending || state.sinceLastChange.getElapsedTime().asSeconds() < quietSeconds)
        return false;
    state.changePending = false;
    return true;
}
