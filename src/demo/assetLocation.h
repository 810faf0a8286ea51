#pragma once

// Where the demo reads its five assets from: a folder named on the command line, the working
// directory (as the demo has always done), or the data folder installed beside the executable.
#include <array>
#include <filesystem>
#include <optional>
#include <string>

inline const std::array<std::string, 5> assetNames = {"vertex_shd.vert", "frag_shd.frag",
                                                      "pallo1.png", "authors.png", "velmorine.ogg"};

// Where the platform installs the data, found from the running executable; each platform defines
// it: on Linux <its directory>/../share/kaleidor, so an installed copy finds its data under
// whatever prefix it was installed to, or the program's own folder in the Linux folder built to
// be unpacked anywhere (desktop/installedAssets.cpp); on Windows the folder of
// kaleidor.exe itself, as the zip unpacks them (windows/windowsInstalledAssets.cpp).
std::filesystem::path installedAssetsDirectory();

// The requested folder when there is one; else an empty path, meaning the working directory by
// bare names, when the working directory holds any of the assets; else the installed folder
// when it holds any of them; else an empty path again, so the missing files are reported by
// their bare names as the demo always has. "Any", not "all": a working directory that holds
// some of the assets gets its missing ones reported, not silently filled in from elsewhere.
std::filesystem::path chooseAssetsDirectory(const std::optional<std::filesystem::path>& requested,
                                            const std::filesystem::path& workingDirectory,
                                            const std::filesystem::path& installedDirectory);

// The path a loader opens: the bare name for an empty directory, so diagnostics name the file as
// they always have (`Failed to load image "pallo1.png"`), else directory/name.
std::string assetPath(const std::filesystem::path& directory, const std::string& name);
