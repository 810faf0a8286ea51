#pragma once

#include <filesystem>
#include <ostream>

// Whether all five assets are in the folder the run reads them from (empty: the working
// directory). An unzipped entry that lost one is not the demo: the first missing one gets one
// line on `err`, and the run does not start.
bool allAssetsPresent(const std::filesystem::path& assetsDirectory, std::ostream& err);
