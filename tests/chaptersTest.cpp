// Scenes as chapters: a capture lists one chapter per scene its frames show, from the scene's
// first frame, titled as the workbench's title names it; a join of pieces lists the same as a
// capture in one go. Read back with ffprobe from the real program's files, and the list itself
// computed for ranges and rates a whole capture would take too long to cover.
#include "capture/sceneChapters.h"
#include "encoding/videoChapters.h"
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fs = std::filesystem;

namespace {

struct ReadChapter
{
    std::string start; // seconds, as ffprobe prints them: "20.000000"
    std::string end;
    std::string title;

    bool operator==(const ReadChapter&) const = default;
};

void PrintTo(const ReadChapter& c, std::ostream* out)
{
    *out << c.title << " " << c.start << "-" << c.end;
}

std::vector<ReadChapter> chaptersIn(const fs::path& video)
{
    const CommandResult probe = runCommand({"ffprobe", "-v", "error", "-show_entries",
                                            "chapter=start_time,end_time:chapter_tags=title", "-of",
                                            "csv=p=0", "file:" + video.string()});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    std::vector<ReadChapter> chapters;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        ReadChapter chapter;
        std::getline(fields, chapter.start, ',');
        std::getline(fields, chapter.end, ',');
        std::getline(fields, chapter.title);
        chapters.push_back(chapter);
    }
    return chapters;
}

std::string formatDuration(const fs::path& video)
{
    const CommandResult probe =
        runCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                    "file:" + video.string()});
    return probe.out.substr(0, probe.out.find('\n'));
}

std::vector<std::string> kaleidorWith(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = kaleidorCommand;
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// The real program on a tiny picture at a frame a second, a third of the time of four: the
// scenes start on whole seconds, which every rate holds, and the timeline still steps through
// every 60 Hz frame.
class Chapters : public ::testing::TestWithParam<std::string>
{
protected:
    void capture(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all = {"--size", "64x36", "--fps", "1", "--quiet"};
        all.insert(all.begin(), arguments.begin(), arguments.end());
        RunningProgram run(server, assets.path(), {}, kaleidorWith(all));
        ASSERT_TRUE(run.waitForExit(300)) << "still running";
        ASSERT_EQ(run.exitCode(), 0) << run.standardError();
    }

    fs::path file(const std::string& name) const { return assets / (name + "." + GetParam()); }

    XvfbServer server;
    AssetsCopy assets;
};

TEST_P(Chapters, AWholeCaptureInWorkersHoldsOnePerSceneAtItsStart)
{
    const fs::path whole = file("whole");
    capture({"--capture", whole.string(), "--jobs", "3"});
    const std::string end = formatDuration(whole);
    EXPECT_EQ(end.substr(0, 3), "86.") << end;
    EXPECT_EQ(chaptersIn(whole), (std::vector<ReadChapter>{
                                     {"0.000000", "20.000000", "ball cloud"},
                                     {"20.000000", "40.000000", "Gaussian swing"},
                                     {"40.000000", "48.000000", "Gaussian drift"},
                                     {"48.000000", "60.000000", "Gaussian flight"},
                                     {"60.000000", "75.000000", "cube orbit"},
                                     {"75.000000", "86.000000", "credits"},
                                 }));
}

TEST_P(Chapters, ARangeHoldsTheScenesItTouchesAndAJoinOfItsPiecesTheSame)
{
    const fs::path oneGo = file("one-go");
    capture({"--capture", oneGo.string(), "--from", "30", "--to", "65", "--jobs", "1"});
    const std::vector<ReadChapter> expected = {
        {"0.000000", "10.000000", "Gaussian swing"},
        {"10.000000", "18.000000", "Gaussian drift"},
        {"18.000000", "30.000000", "Gaussian flight"},
        {"30.000000", "35.000000", "cube orbit"},
    };
    EXPECT_EQ(chaptersIn(oneGo), expected);

    // The first piece carries the soundtrack and its own chapters, which the join must not take.
    std::vector<std::string> join = {"--join", file("joined").string()};
    for (const char* piece : {"1/3", "2/3", "3/3"}) {
        const fs::path path = file("piece-" + std::string(piece, 1));
        capture({"--capture", path.string(), "--from", "30", "--to", "65", "--piece", piece,
                 "--jobs", "1"});
        join.insert(join.begin() + 2, path.string()); // named last to first
    }
    RunningProgram joining(server, assets.path(), {}, kaleidorWith(join));
    ASSERT_TRUE(joining.waitForExit(120)) << "still running";
    ASSERT_EQ(joining.exitCode(), 0) << joining.standardError();
    EXPECT_EQ(chaptersIn(file("joined")), expected);
}

INSTANTIATE_TEST_SUITE_P(PerContainer, Chapters, ::testing::Values("mp4", "mkv", "webm", "mov"),
                         [](const auto& info) { return info.param; });

struct RangeCase
{
    const char* why;
    FrameRange frames;
    std::vector<Chapter> expected;
};

TEST(SceneChapters, StartAtTheFirstFrameShowingEachSceneCountedFromTheRange)
{
    const std::vector<RangeCase> cases = {
        {"the whole demo at 60 fps",
         {0, 5160, 60},
         {{0, 1200, 60, "ball cloud"},
          {1200, 2400, 60, "Gaussian swing"},
          {2400, 2880, 60, "Gaussian drift"},
          {2880, 3600, 60, "Gaussian flight"},
          {3600, 4500, 60, "cube orbit"},
          {4500, 5160, 60, "credits"}}},
        {"a range starting a frame before a scene: its last frame is a chapter of its own",
         {1199, 1300, 60},
         {{0, 1, 60, "ball cloud"}, {1, 101, 60, "Gaussian swing"}}},
        // At 25 fps frame 1000 (40 s) shows display frame 2400; frame 999 shows 2397.
        {"a rate a scene start falls on a frame of",
         {990, 1010, 25},
         {{0, 10, 25, "Gaussian swing"}, {10, 20, 25, "Gaussian drift"}}},
        // At 7 fps 48 s is frame 336; 47.857 s (335) still shows the drift.
        {"a rate that holds the start exactly",
         {330, 340, 7},
         {{0, 6, 7, "Gaussian drift"}, {6, 10, 7, "Gaussian flight"}}},
        {"a range inside one scene", {100, 200, 60}, {{0, 100, 60, "ball cloud"}}},
        {"past the credits' start, silent captures may run on",
         {4400, 9000, 60},
         {{0, 100, 60, "cube orbit"}, {100, 4600, 60, "credits"}}},
    };
    for (const RangeCase& c : cases) {
        const std::vector<Chapter> chapters = sceneChapters(c.frames);
        ASSERT_EQ(chapters.size(), c.expected.size()) << c.why;
        for (std::size_t i = 0; i < chapters.size(); ++i) {
            EXPECT_EQ(chapters[i].first, c.expected[i].first) << c.why << ", chapter " << i;
            EXPECT_EQ(chapters[i].end, c.expected[i].end) << c.why << ", chapter " << i;
            EXPECT_EQ(chapters[i].fps, c.expected[i].fps) << c.why << ", chapter " << i;
            EXPECT_EQ(chapters[i].title, c.expected[i].title) << c.why << ", chapter " << i;
        }
    }
}

TEST(SceneChapters, TitlesAreEscapedAsFfmpegsMetadataFileNeedsThem)
{
    EXPECT_EQ(chapterMetadataText({{0, 30, 60, "a=b;c#d\\e\nf"}, {30, 45, 60, "cube orbit"}}),
              ";FFMETADATA1\n"
              "[CHAPTER]\nTIMEBASE=1/60\nSTART=0\nEND=30\ntitle=a\\=b\\;c\\#d\\\\e\\\nf\n"
              "[CHAPTER]\nTIMEBASE=1/60\nSTART=30\nEND=45\ntitle=cube orbit\n");
}

} // namespace
