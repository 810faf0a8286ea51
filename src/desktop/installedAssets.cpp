// Where an installed Linux copy keeps its data: share/kaleidor beside its bin/.
#include "demo/assetLocation.h"

#include <system_error>

namespace fs = std::filesystem;

fs::path installedAssetsDirectory()
{
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    // The link's target has no symbolic links left in it, so ".." can be folded lexically.
    return (executable.parent_path() / ".." / "share" / "kaleidor").lexically_normal();
}
