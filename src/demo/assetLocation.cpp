#include "demo/assetLocation.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// Any entry of an asset's name counts, even one the loaders then refuse (a directory, a FIFO, a
// dangling link): the demo names such a file on stderr instead of quietly reading another.
bool holdsAnyAsset(const fs::path& directory)
{
    if (directory.empty())
        return false;
    for (const std::string& name : assetNames) {
        std::error_code error;
        const fs::file_type type = fs::symlink_status(directory / name, error).type();
        // A folder that cannot be read (no search permission) holds nothing the demo can open.
        if (!error && type != fs::file_type::not_found)
            return true;
    }
    return false;
}

} // namespace

fs::path chooseAssetsDirectory(const std::optional<fs::path>& requested,
                               const fs::path& workingDirectory, const fs::path& installedDirectory)
{
    if (requested)
        return *requested;
    if (holdsAnyAsset(workingDirectory))
        return {};
    if (holdsAnyAsset(installedDirectory))
        return installedDirectory;
    return {};
}

std::string assetPath(const fs::path& directory, const std::string& name)
{
    if (directory.empty())
        return name;
    return (directory / name).string();
}
