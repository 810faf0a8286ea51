// Where the Windows build keeps its data: beside kaleidor.exe, as the zip unpacks it.
#include "demo/assetLocation.h"

#include <string>
#include <windows.h>

std::filesystem::path installedAssetsDirectory()
{
    // Long enough for the longest path Windows allows; a truncated name is no name at all.
    std::wstring executable(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size()));
    if (length == 0 || length >= executable.size())
        return {};
    executable.resize(length);
    return std::filesystem::path(executable).parent_path();
}
