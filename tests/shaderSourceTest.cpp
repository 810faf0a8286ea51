// Reading shader source files: the bytes plus a terminating zero, or nothing at all.
#include "render/shaderSource.h"

#include "support/scratchFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct ReadCase
{
    const char* why;
    // Makes the fixture in the directory and returns the path to read.
    std::function<std::filesystem::path(const ScratchDirectory&)> makeFixture;
    std::string expected; // every byte of the buffer, the terminator included
};

void PrintTo(const ReadCase& readCase, std::ostream* out)
{
    *out << readCase.why;
}

class ReadWholeFileTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadWholeFileTest, GivesTheFileAndAZeroByteOrAnEmptyBuffer)
{
    const ScratchDirectory directory;
    const std::filesystem::path path = GetParam().makeFixture(directory);
    // Only a FIFO can block, but the guard costs nothing where there is none.
    const FifoRescue rescue(path);

    const std::vector<char> buffer = readWholeFile(path.string());

    EXPECT_FALSE(rescue.stuck()) << "the open waited for a writer on " << path;
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), GetParam().expected) << GetParam().why;
}

auto file(const std::string& bytes)
{
    return [bytes](const ScratchDirectory& directory) {
        return directory.writeFile("source.glsl", bytes);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadWholeFileTest,
    ::testing::Values(
        ReadCase{"the text is followed by a zero byte, so the GL stops inside the buffer",
                 file("void main()\n{\n}\n"), "void main()\n{\n}\n\0"s},
        ReadCase{"a last line without a line end still gets its terminator", file("abc"), "abc\0"s},
        ReadCase{"CR LF stays as it is: Linux text streams translate nothing",
                 file("#version 330\r\nvoid main()\r\n{\r\n}\r\n"),
                 "#version 330\r\nvoid main()\r\n{\r\n}\r\n\0"s},
        ReadCase{"an empty file counts as not found", file(""), ""},
        ReadCase{"a missing file counts as not found",
                 [](const ScratchDirectory& directory) { return directory / "absent.glsl"; }, ""},
        ReadCase{"a directory has no size to tell and counts as not found",
                 [](const ScratchDirectory& directory) {
                     return directory.makeDirectory("shader.frag");
                 },
                 ""},
        ReadCase{
            "a FIFO without a writer counts as not found, without waiting for one",
            [](const ScratchDirectory& directory) { return directory.makeFifo("shader.frag"); },
            ""},
        ReadCase{"a symbolic link to a source reads the source",
                 [](const ScratchDirectory& directory) {
                     const auto target = directory.writeFile("real.glsl", "x");
                     std::filesystem::create_symlink(target, directory / "link.glsl");
                     return directory / "link.glsl";
                 },
                 "x\0"s}));

TEST(ReadWholeFile, TreatsARegularFileWhoseEndCannotBeSoughtAsNotFound)
{
    // procfs files are regular, open fine, and answer -1 for their size: no huge allocation.
    const std::filesystem::path unseekable = "/proc/self/status";
    if (!std::filesystem::is_regular_file(unseekable))
        GTEST_SKIP() << unseekable << " is not there to read";

    EXPECT_TRUE(readWholeFile(unseekable.string()).empty());
}

} // namespace
