/*
 * Decides at construction where each stream goes: the handle it was given, the parent's console,
 * or, for errors only, a buffer in memory. The finish call shows that buffer if the run failed,
 * and the destructor gives std::cerr its own buffer back.
 */
#include "windows/standardStreams.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <windows.h>

namespace {

// A handle the program was given: a console, a file or a pipe.
bool hasStream(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

std::wstring wideText(const std::string& utf8)
{
    // The first call only measures. The size is passed explicitly, so the length counts no
    // terminator.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
    return wide;
}

} // namespace

StandardStreams::StandardStreams()
{
    const bool hasOutput = hasStream(STD_OUTPUT_HANDLE);
    bool hasErrors = hasStream(STD_ERROR_HANDLE);
    // Attaching is tried if either stream is missing, but a redirected one is not reopened.
    if ((!hasOutput || !hasErrors) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        // std::cout and std::cerr write through these, so they follow.
        if (!hasOutput)
            std::freopen("CONOUT$", "w", stdout);
        if (!hasErrors)
            hasErrors = std::freopen("CONOUT$", "w", stderr) != nullptr;
    }
    if (!hasErrors)
        errorBuffer = std::cerr.rdbuf(&keptErrors);
}

StandardStreams::~StandardStreams()
{
    // std::cerr outlives this object, so it must let go of keptErrors before that member is
    // destroyed.
    if (errorBuffer != nullptr)
        std::cerr.rdbuf(errorBuffer);
}

int StandardStreams::finish(int exitCode)
{
    std::string errors = keptErrors.str();
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r'))
        errors.pop_back();
    if (exitCode != 0 && !errors.empty())
        MessageBoxW(nullptr, wideText(errors).c_str(), L"Kaleidor", MB_OK | MB_ICONERROR);
    return exitCode;
}
