/*
 * Finds out whether the programs a test needs are on this machine and words the message for one
 * that is not. missingProgram asks onPath about each name in turn and stops at the first one not
 * found, adding whereToGet's hint from the table. No program is run: access() only has to grant
 * execution of that name in a searched folder.
 */
#include "support/debianPackages.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The same packages as scripts/install-deps.sh, by the programs the tests start.
const std::map<std::string, std::string> packageOfProgram = {
    {"ffmpeg", "ffmpeg"},
    {"ffprobe", "ffmpeg"},
    {"parallel", "parallel"},
    {"ssh", "openssh-client"},
    {"ssh-keygen", "openssh-client"},
    {"sshd", "openssh-server"},
    {"rsync", "rsync"},
    {"nft", "nftables"},
    {"mungekey", "munge"},
    {"munged", "munge"},
    {"slurmctld", "slurm-wlm"},
    {"slurmd", "slurm-wlm"},
    {"sbatch", "slurm-wlm"},
    {"sinfo", "slurm-wlm"},
    {"squeue", "slurm-wlm"},
    {"scontrol", "slurm-wlm"},
    {"scancel", "slurm-wlm"},
    {"ps", "procps"},
    {"Xvfb", "xvfb"},
    {"xdotool", "xdotool"},
    {"apitrace", "apitrace"},
    {"sox", "sox"},
    {"soxi", "sox"},
    {"oggenc", "vorbis-tools"},
    {"groff", "groff-base"},
    {"desktop-file-validate", "desktop-file-utils"},
    {"dpkg-shlibdeps", "dpkg-dev"},
    {"lintian", "lintian"},
    {"file", "file"},
};

bool onPath(const std::string& program)
{
    std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
    // An ordinary user's PATH may leave out the folders where servers such as sshd live. With PATH
    // unset, the leading colon only yields an empty entry, skipped below.
    folders += ":/usr/sbin:/sbin";
    std::istringstream list(folders);
    for (std::string folder; std::getline(list, folder, ':');)
        if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

} // namespace

std::string whereToGet(const std::string& program)
{
    // Looked up by its last part, so /usr/sbin/sshd is found as sshd.
    const auto known = packageOfProgram.find(fs::path(program).filename().string());
    if (known == packageOfProgram.end())
        return "";
    return " (Debian's " + known->second + " package; scripts/install-deps.sh installs it)";
}

std::string missingProgram(std::initializer_list<const char*> programs)
{
    for (const char* program : programs)
        if (!onPath(program))
            return std::string(program) + " is not installed" + whereToGet(program);
    return "";
}
