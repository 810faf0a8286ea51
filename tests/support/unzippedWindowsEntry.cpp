/*
 * Unpacks the zip named at build time into a scratch folder, throwing if unzip fails.
 */
#include "support/unzippedWindowsEntry.h"

#include "support/videoProbe.h"

#include <stdexcept>

namespace fs = std::filesystem;

namespace {

const fs::path windowsZip = KALEIDOR_WINDOWS_ZIP;

} // namespace

UnzippedEntry::UnzippedEntry()
{
    const CommandResult unzipped =
        runCommand({"unzip", "-q", windowsZip.string(), "-d", scratch.path().string()});
    if (unzipped.exitCode != 0)
        throw std::runtime_error("unzip failed: " + unzipped.err);
}

fs::path UnzippedEntry::folder() const
{
    // The zip's name without its extension: "name.zip" is expected to hold a folder "name".
    return scratch / windowsZip.stem().string();
}
