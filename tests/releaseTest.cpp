// The whole release from its one command, as a party receives it: every part in one folder with
// their sums, the video read back as a player of its level reads it, and a failed step that
// leaves the last whole release as it was.
#include "support/programRun.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string version = KALEIDOR_VERSION;
const fs::path releaseScript = fs::path(KALEIDOR_SOURCE_DIR) / "scripts" / "make-release.sh";
const fs::path releaseFolder =
    fs::path(KALEIDOR_SOURCE_DIR) / "build" / "release" / ("kaleidor-" + version);

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What is left beside the release folder that a run put together: nothing but the folders of
// whole releases and the steps' logs.
std::vector<std::string> halfMadeBeside(const fs::path& folder)
{
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".stage-", 0) == 0)
            left.push_back(name);
    }
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().front() == '.')
            left.push_back(entry.path().filename().string());
    return left;
}

void expectWholeRelease(const std::vector<std::string>& expected)
{
    ASSERT_EQ(namesIn(releaseFolder), expected);
    const CommandResult sums =
        runCommand({"sh", "-c", "cd \"$0\" && sha256sum -c SHA256SUMS", releaseFolder.string()});
    EXPECT_EQ(sums.exitCode, 0) << sums.out << sums.err;
    EXPECT_EQ(lines(sums.out).size(), expected.size() - 1) << sums.out;
}

// Two seconds of the densest scene at the release's 1920 x 1080 and 60 fps: the whole demo is
// the default, and this is the same capture cut short.
TEST(Release, OneCommandWritesEveryPartWithTheirSumsAndAVideoThatKeepsItsLevel)
{
    const std::string movie = "kaleidor-" + version + "-1080p60.mp4";
    const std::vector<std::string> expected = {
        "SHA256SUMS", movie, "kaleidor-" + version + "-linux-x64.tar.gz",
        "kaleidor-" + version + "-web.zip", "kaleidor-" + version + "-windows-x64.zip"};

    const CommandResult made = runCommand({releaseScript.string(), "--from", "52", "--to", "54"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.err, "");
    // One line a file, with its size, and nothing more.
    const std::regex fileLine("build/release/kaleidor-" +
                              std::regex_replace(version, std::regex("\\."), "\\.") +
                              "/([^ ]+)  [0-9]+\\.[0-9] [KM]B");
    std::vector<std::string> listed;
    for (const std::string& line : lines(made.out)) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, fileLine)) << line;
        listed.push_back(match.size() > 1 ? match[1].str() : line);
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
    expectWholeRelease(expected);
    EXPECT_EQ(halfMadeBeside(releaseFolder), std::vector<std::string>{});

    const fs::path video = releaseFolder / movie;
    auto stream = probeStream(video, "v:0");
    EXPECT_EQ(stream["codec_name"], "h264");
    EXPECT_EQ(stream["profile"], "High");
    EXPECT_EQ(stream["level"], "42");
    EXPECT_EQ(stream["width"], "1920");
    EXPECT_EQ(stream["height"], "1080");
    EXPECT_EQ(stream["r_frame_rate"], "60/1");
    EXPECT_EQ(stream["nb_read_frames"], "120");
    EXPECT_NEAR(std::stod(stream["duration"]), 2.0, 0.02);
    expectHdVideoTags(stream);
    ASSERT_EQ(streamCount(video, "a"), 1);
    auto sound = probeStream(video, "a:0");
    EXPECT_EQ(sound["codec_name"], "aac");
    EXPECT_EQ(sound["profile"], "LC");
    EXPECT_EQ(sound["channels"], "2");
    EXPECT_EQ(sound["sample_rate"], "48000");
    EXPECT_NEAR(std::stod(sound["duration"]), 2.0, 0.05);
    EXPECT_EQ(decodeErrors(video), "");
    // Level 4.2's rate for High, 1.25 times its 50,000 kb/s.
    const double peak = peakBitsInAnySecond(video);
    std::cout << "the release's video: peak " << peak / 1e6 << " Mb/s in any second\n";
    EXPECT_LE(peak, 62.5e6);

    // A step that fails (here the capture, at a size its encoder refuses) ends the run with one
    // line naming it, and the release made above is still whole.
    const CommandResult failed =
        runCommand({releaseScript.string(), "--size", "1921x1080", "--from", "52", "--to", "53"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "");
    const std::vector<std::string> said = lines(failed.err);
    ASSERT_EQ(said.size(), 1u) << failed.err;
    EXPECT_EQ(said[0].rfind("make-release: the video failed (exit status 2); its output is in ", 0),
              0u)
        << said[0];
    expectWholeRelease(expected);
    EXPECT_EQ(halfMadeBeside(releaseFolder), std::vector<std::string>{});
}

} // namespace
