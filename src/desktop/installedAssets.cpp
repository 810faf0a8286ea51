// Where an installed Linux copy keeps its data: share/kaleidor beside its bin/, or, in the Linux
// folder made to be unpacked anywhere, the folder that holds its bin/.
#include "demo/assetLocation.h"

#include <system_error>

namespace fs = std::filesystem;

fs::path installedAssetsDirectory()
{
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
#ifdef KALEIDOR_ASSETS_ABOVE_PROGRAM
    return executable.parent_path().parent_path();
#else
    // The link's target has no symbolic links left in it, so ".." can be folded lexically.
    return (executable.parent_path() / ".." / "share" / "kaleidor").lexically_normal();
#endif
}
