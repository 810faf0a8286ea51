/*
 * Tests a path's type, through symbolic links, without opening it.
 */
#include "render/assetFiles.h"

#include <filesystem>

bool isMissingOrRegularFile(const std::string& path)
{
    // Takes the failure, so an unreadable status yields false instead of throwing.
    std::error_code error;
    const auto type = std::filesystem::status(path, error).type();
    return type == std::filesystem::file_type::not_found ||
           type == std::filesystem::file_type::regular;
}
