#include "render/shaderSource.h"

#include <filesystem>
#include <fstream>

std::vector<char> readWholeFile(const std::string& path)
{
    // Only a regular file has a size to tell; opening a FIFO would wait for a writer forever,
    // and a directory has no text. Both count as not found.
    std::error_code statusError;
    if (!std::filesystem::is_regular_file(path, statusError))
        return {};

    // Text mode: where line ends are translated the read comes up short, and the rest stays zero.
    std::ifstream file(path);
    if (!file)
        return {};
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // -1 when the end cannot be sought (the file vanished, or a /proc file); 0 for an empty file.
    if (size <= 0)
        return {};

    // The byte past the file's size stays zero and ends the text even when the read fills the
    // rest of the buffer.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
    file.seekg(0, std::ios::beg);
    file.read(buffer.data(), size);
    return buffer;
}
