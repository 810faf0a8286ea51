/*
 * Looks for the assets in list order and stops at the first one absent, so a folder lacking
 * several still gives a single message.
 */
#include "windows/missingAssets.h"

#include "demo/assetLocation.h"

#include <system_error>

namespace fs = std::filesystem;

bool allAssetsPresent(const fs::path& assetsDirectory, std::ostream& err)
{
    for (const std::string& name : assetNames) {
        const fs::path path = assetPath(assetsDirectory, name);
        // With an error_code, exists returns false instead of throwing, so a failed lookup counts
        // as missing.
        std::error_code error;
        if (fs::exists(path, error))
            continue;
        std::error_code ignored;
        const fs::path folder =
            assetsDirectory.empty() ? fs::current_path(ignored) : assetsDirectory;
        err << "kaleidor: " << name << " is missing from " << folder.string()
            << ": the five assets belong beside kaleidor.exe" << std::endl;
        return false;
    }
    return true;
}
