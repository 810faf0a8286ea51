// The command line: what each accepted form asks for, and each bad option or value refused
// with exit code 2 and exactly one line on standard error, before anything runs.
#include "cli/commandLine.h"

#include "capture/captureCostModel.h"
#include "cli/captureAndJoinSettings.h"
#include "cli/runPlan.h"
#include "support/scratchFiles.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

namespace {

// Holds one in-process run of the parser: what it returned and the text it wrote to each stream,
// so that a test can check all three without starting the program.
struct Parsed
{
    // An empty command inside means there is nothing to run, which covers both a refused line and
    // --help or --version; the exit code, 2 or 0, tells them apart.
    ParsedCommandLine result;
    std::string out;
    std::string err;
};

// Gives the parser string streams in place of the process's own, which keeps one test's output
// apart from another's and lets the tests compare messages to the letter.
Parsed parse(const std::vector<std::string>& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    // The two strings start empty and are filled afterwards, as the streams hold their text once
    // parseCommandLine has returned.
    Parsed parsed{parseCommandLine(arguments, out, err), "", ""};
    parsed.out = out.str();
    parsed.err = err.str();
    return parsed;
}

// A command line parsed and, where the parser took it, planned as the program plans a run.
struct Planned
{
    Parsed parsed;
    // Empty when either stage refused the line. A test that needs to know which one looks at
    // parsed.result.command: set means that the parser took the line and the planner refused it.
    std::optional<RunPlan> plan;
    std::string err; // the parser's lines, then the planner's
};

// Runs the two stages in the program's order, parse then plan, and stops after the first one that
// refuses. Tests use it for what depends on the frames of the range or on the codec, which the
// parser alone does not settle.
Planned planned(const std::vector<std::string>& arguments)
{
    Planned result{parse(arguments), std::nullopt, ""};
    result.err = result.parsed.err;
    // planRun takes a command, so a line the parser refused goes back with the parser's message
    // and no plan; dereferencing the empty command here would be undefined.
    if (result.parsed.result.command) {
        std::ostringstream err;
        result.plan = planRun(*result.parsed.result.command, err);
        // Appended rather than assigned, so a test comparing the whole of err also notices a stray
        // line from the parser before the planner's.
        result.err += err.str();
    }
    return result;
}

TEST(CommandLine, NoArgumentsIsTheFullScreenDemoAsEver)
{
    const Parsed parsed = parse({});
    ASSERT_TRUE(parsed.result.command);
    const CommandLine& command = *parsed.result.command;
    EXPECT_EQ(command.mode, CommandLine::Mode::demo);
    EXPECT_FALSE(command.windowed);
    EXPECT_FALSE(command.steady);
    EXPECT_FALSE(command.fromSeconds);
    EXPECT_FALSE(command.assets);
    // Joining the two streams checks both at once: a plain start of the demo prints nothing on
    // either.
    EXPECT_EQ(parsed.out + parsed.err, "");
}

TEST(CommandLine, TheDemosOptions)
{
    // The root folder stands in for the assets because it exists wherever the tests run; a folder
    // that does not exist is refused by the parser itself, as the bad cases below show.
    const Parsed parsed = parse({"--windowed", "--from", "60.5", "--steady", "--assets", "/"});
    ASSERT_TRUE(parsed.result.command) << parsed.err;
    const CommandLine& command = *parsed.result.command;
    EXPECT_TRUE(command.windowed);
    EXPECT_TRUE(command.steady);
    // 60.5 has an exact binary form, so comparing the parsed double for equality is sound. A value
    // such as 0.1 would hold here only if both sides were rounded alike.
    EXPECT_EQ(command.fromSeconds, 60.5);
    EXPECT_EQ(command.assets, std::filesystem::path("/"));
    EXPECT_FALSE(command.sizeGiven);
}

TEST(CommandLine, TheProgramsOwnArgumentsLeaveOutItsNameAndMayBeNoneAtAll)
{
    // Laid out as main receives it: the count of 2 covers the name and one option, and the null
    // pointer after them is not counted.
    const char* named[] = {"kaleidor", "--windowed", nullptr};
    const ParsedCommandLine windowed = parseProgramArguments(2, named);
    ASSERT_TRUE(windowed.command);
    EXPECT_TRUE(windowed.command->windowed);

    // execve may start a program with an empty argv, its name left out too.
    const char* nothing[] = {nullptr};
    // With a count of 0 there is no name to skip. Code that stepped over the first element
    // regardless would start past the end of this array of one null pointer.
    const ParsedCommandLine fullScreen = parseProgramArguments(0, nothing);
    ASSERT_TRUE(fullScreen.command);
    EXPECT_FALSE(fullScreen.command->windowed);
}

TEST(CommandLine, TheDemoTakesAnySizeOrTheDesktopsOwnMode)
{
    // Odd sides too: only a capture's video encoder needs them even.
    const Parsed sized = parse({"--size", "1366x767", "--windowed"});
    ASSERT_TRUE(sized.result.command) << sized.err;
    EXPECT_TRUE(sized.result.command->sizeGiven);
    EXPECT_FALSE(sized.result.command->desktopSize);
    EXPECT_EQ(sized.result.command->width, 1366);
    EXPECT_EQ(sized.result.command->height, 767);

    const Parsed desktop = parse({"--size", "desktop"});
    ASSERT_TRUE(desktop.result.command) << desktop.err;
    // The word desktop sets both flags: sizeGiven because the option was used, desktopSize to say
    // that no numbers came with it. The sized case above sets the first flag alone.
    EXPECT_TRUE(desktop.result.command->sizeGiven);
    EXPECT_TRUE(desktop.result.command->desktopSize);
}

TEST(CommandLine, ACaptureWithEveryOption)
{
    const Parsed parsed =
        parse({"--capture", "out.mkv", "--size", "320x180", "--fps", "30", "--from", "40", "--to",
               "41.5", "--lossless", "--quiet", "--jobs", "3", "--gl", "software", "--no-audio"});
    // An ASSERT, not an EXPECT, as the next line dereferences the command: a refused line has to
    // end the test here, with the parser's message shown.
    ASSERT_TRUE(parsed.result.command) << parsed.err;
    const CommandLine& command = *parsed.result.command;
    EXPECT_EQ(command.mode, CommandLine::Mode::capture);
    EXPECT_EQ(command.output, "out.mkv");
    EXPECT_EQ(command.width, 320);
    EXPECT_EQ(command.height, 180);
    EXPECT_EQ(command.fps, 30);
    EXPECT_EQ(command.fromSeconds, 40.0);
    EXPECT_EQ(command.toSeconds, 41.5);
    EXPECT_EQ(command.codec, VideoCodec::ffv1) << "--lossless is --codec ffv1";
    EXPECT_FALSE(command.crf);
    EXPECT_TRUE(command.quiet);
    EXPECT_TRUE(command.noAudio);
    EXPECT_EQ(command.jobs, 3);
    EXPECT_TRUE(command.softwareGl);
}

TEST(CommandLine, ACaptureTakesACodecByNameAndItsCrf)
{
    const Parsed parsed = parse({"--capture", "out.mp4", "--codec", "hevc", "--crf", "30"});
    ASSERT_TRUE(parsed.result.command) << parsed.err;
    EXPECT_EQ(parsed.result.command->codec, VideoCodec::hevc);
    EXPECT_EQ(parsed.result.command->crf, 30);
    const Parsed standard = parse({"--capture", "out.webm"});
    ASSERT_TRUE(standard.result.command) << standard.err;
    // The parser leaves the codec empty instead of filling in a default, so that later steps can
    // still tell a codec the user asked for from one that follows from the container.
    EXPECT_FALSE(standard.result.command->codec) << "the container's own, chosen with the plan";
}

TEST(CommandLine, ACaptureDefaultsToTheWholeDemoAt1280x720And60Fps)
{
    const Parsed parsed = parse({"--capture", "demo.mp4"});
    ASSERT_TRUE(parsed.result.command) << parsed.err;
    const CommandLine& command = *parsed.result.command;
    EXPECT_EQ(command.width, 1280);
    EXPECT_EQ(command.height, 720);
    EXPECT_EQ(command.fps, 60);
    // The whole demo is expressed by leaving both ends empty, not by 0 and a length. The size and
    // the frame rate, in contrast, already carry their defaults after parsing.
    EXPECT_FALSE(command.fromSeconds);
    EXPECT_FALSE(command.toSeconds);
    EXPECT_FALSE(command.jobs);
    EXPECT_FALSE(command.softwareGl);
}

TEST(CommandLine, AJoinTakesTheFileThenThePiecesInOrder)
{
    // The pieces are named out of alphabetical order on purpose: a parser that sorted them would
    // give a, b, c and fail, while the order given is the order they are joined in.
    const Parsed parsed = parse({"--join", "all.mp4", "b.mp4", "a.mp4", "c.mp4"});
    ASSERT_TRUE(parsed.result.command) << parsed.err;
    const CommandLine& command = *parsed.result.command;
    EXPECT_EQ(command.mode, CommandLine::Mode::join);
    EXPECT_EQ(command.output, "all.mp4");
    EXPECT_EQ(command.pieces, (std::vector<std::filesystem::path>{"b.mp4", "a.mp4", "c.mp4"}));
}

// A join adds the soundtrack of the assets, unless asked for a silent video as a capture is.
TEST(CommandLine, AJoinWithNoAudioHasNoSoundtrackToAdd)
{
    for (const bool silent : {false, true}) {
        std::vector<std::string> arguments = {"--join", "all.mp4",  "a.mp4",
                                              "b.mp4",  "--assets", KALEIDOR_ASSETS_DIR};
        if (silent)
            arguments.push_back("--no-audio");
        // The test creates none of the pieces it names, so this also requires that a join can be
        // planned without opening them.
        const Planned run = planned(arguments);
        ASSERT_TRUE(run.plan) << run.err;
        // The settings are drawn from both stages, the parsed command and the plan made from it,
        // so the plan must be known to exist before this line.
        const JoinSettings settings = joinSettings(*run.parsed.result.command, *run.plan);
        if (silent) {
            EXPECT_FALSE(settings.soundtrack);
        } else {
            EXPECT_EQ(settings.soundtrack,
                      std::filesystem::path(KALEIDOR_ASSETS_DIR) / "velmorine.ogg");
        }
    }
}

TEST(CommandLine, APieceImpliesNoSoundtrackAndTakesTheCoresItIsGivenUnlessToldOtherwise)
{
    const Parsed alone = parse({"--capture", "p.mkv", "--piece", "7/12"});
    ASSERT_TRUE(alone.result.command) << alone.err;
    ASSERT_TRUE(alone.result.command->piece);
    EXPECT_EQ(alone.result.command->piece->index, 7);
    EXPECT_EQ(alone.result.command->piece->count, 12);
    EXPECT_TRUE(alone.result.command->noAudio);
    EXPECT_FALSE(alone.result.command->jobs) << "as many workers as the piece has cores";

    // --jobs comes before --piece here to show that the later option does not reset the earlier
    // one. 1/1 is the smallest piece the parser accepts: index and count both start at 1.
    const Parsed withJobs = parse({"--capture", "p.mkv", "--jobs", "6", "--piece", "1/1"});
    ASSERT_TRUE(withJobs.result.command) << withJobs.err;
    EXPECT_EQ(withJobs.result.command->jobs, 6) << "a node with cores of its own shares them out";
}

// What each --piece K/N of a range holds at the capture's size and frame rate: the pieces
// follow each other from the range's first frame to its last, each holds a frame at least, and
// each costs its share of the range within what one frame can cost there (a boundary falls
// between two frames). A cut into equal frame counts puts the cube and the credits in pieces of
// the same length, and fails every row that spans more than one scene. Lossless, a codec
// without rate caps, whose pieces may be a frame each.
TEST(CommandLine, EveryPieceOfARangeCostsItsShareInOrder)
{
    // One range cut into count pieces, with the frames it should cover worked out by hand, so that
    // the planner's conversion from seconds to frames is checked as well.
    struct PieceCase
    {
        const char* why;
        // The --from and --to arguments as typed; empty asks for the whole demo.
        std::vector<std::string> range;
        int width, height, fps;
        std::int64_t count; // N
        // Frame numbers at the row's own rate, with end one past the last frame: 20 s to 22.5 s at
        // 60 fps is 1200 to 1350. The whole demo is 86 s, hence 5160 frames at 60 fps and 2150 at
        // 25.
        std::int64_t first, end;
    };
    const PieceCase cases[] = {
        {"N = 1: the whole range", {"--from", "20", "--to", "22.5"}, 1280, 720, 60, 1, 1200, 1350},
        {"N = frames: a frame each", {"--from", "20", "--to", "20.1"}, 1280, 720, 30, 3, 600, 603},
        {"uneven, across three scenes",
         {"--from", "47", "--to", "61.3"},
         1280,
         720,
         60,
         7,
         2820,
         3678},
        {"inside the cube orbit", {"--from", "62", "--to", "70"}, 1280, 720, 60, 5, 3720, 4200},
        {"the whole demo, small", {}, 320, 180, 60, 3, 0, 5160},
        {"the whole demo, 4K", {}, 3840, 2160, 60, 16, 0, 5160},
        {"the whole demo in 43", {}, 1280, 720, 60, 43, 0, 5160},
        {"the whole demo at 25 fps", {}, 1280, 720, 25, 9, 0, 2150},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.why);
        const FrameRange range{c.first, c.end, c.fps};
        const CaptureCosts costs(range, c.width, c.height);
        // The cost one piece would have if the range could be cut anywhere. Real cuts fall between
        // frames, so the pieces are compared with this value within a tolerance.
        const double share = costs.total() / double(c.count);
        double costliestFrame = 0;
        // Finds the dearest single frame of the range, used below as the tolerance. It is taken
        // over the whole range, not per piece, so a piece of cheap frames is allowed the same
        // slack as a piece of dear ones.
        for (std::int64_t n = range.first; n < range.end; ++n)
            costliestFrame = std::max(costliestFrame, costs.frameCost(n));

        // Carries the end of one piece to the start of the next, which is why the pieces must be
        // planned in rising order of K. For frames 600 to 603 in three pieces it goes 600, 601,
        // 602, 603.
        std::int64_t next = c.first;
        for (std::int64_t k = 1; k <= c.count; ++k) {
            // Each piece is planned from a command line of its own, as separate machines would do
            // it: nothing but the arguments ties the pieces together, so the cuts must come out
            // the same every time.
            std::vector<std::string> arguments = {
                "--capture", "p.mkv",
                "--assets",  KALEIDOR_ASSETS_DIR,
                "--size",    std::to_string(c.width) + "x" + std::to_string(c.height),
                "--fps",     std::to_string(c.fps),
                "--piece",   std::to_string(k) + "/" + std::to_string(c.count),
                "--lossless"};
            arguments.insert(arguments.end(), c.range.begin(), c.range.end());
            const Planned run = planned(arguments);
            ASSERT_TRUE(run.plan) << run.err;
            const RunPlan& plan = *run.plan;
            // Starting exactly where the piece before ended rules out both a gap and a frame
            // rendered twice.
            EXPECT_EQ(plan.frames.first, next) << "piece " << k;
            // An empty piece would still pass the check above, since its start and end would
            // simply be equal; this catches it.
            EXPECT_GT(plan.frames.count(), 0) << "piece " << k;
            EXPECT_NEAR(costs.costOf(plan.frames.first, plan.frames.end), share, costliestFrame)
                << "piece " << k << ", frames " << plan.frames.first << " to " << plan.frames.end;
            next = plan.frames.end;
        }
        // Without this a last piece that stopped short would pass, as no further piece follows to
        // notice the gap.
        EXPECT_EQ(next, c.end);
    }
}

// A piece of a stream with a level's rate caps starts with its encoder's buffer nearly full, so
// that no second of the joined stream may hold two starts: each --piece K/N of H.264 or HEVC
// holds a second at least, as the workers' pieces of one machine do, wherever the cost falls.
TEST(CommandLine, EveryPieceOfACodecWithRateCapsHoldsASecondAtLeast)
{
    struct CappedCase
    {
        const char* codec;
        std::vector<std::string> range;
        // Whole seconds in the range, rounded down: 2820 to 3678 is 858 frames, and 858 / 60 =
        // 14.3 gives 14. Half a second, 1200 to 1230, still makes one piece.
        std::int64_t count; // N, the most the range holds
        std::int64_t first, end;
    };
    const CappedCase cases[] = {
        {"h264", {"--from", "47", "--to", "61.3"}, 14, 2820, 3678},
        {"hevc", {"--from", "62", "--to", "65"}, 3, 3720, 3900},
        {"h264", {"--from", "20", "--to", "20.5"}, 1, 1200, 1230},
    };
    for (const CappedCase& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " in " + std::to_string(c.count));
        std::int64_t next = c.first;
        for (std::int64_t k = 1; k <= c.count; ++k) {
            // Neither --size nor --fps is given, so the defaults of 1280x720 and 60 fps apply, and
            // a second is 60 frames in the checks below.
            std::vector<std::string> arguments = {
                "--capture", "p.mkv",
                "--assets",  KALEIDOR_ASSETS_DIR,
                "--codec",   c.codec,
                "--piece",   std::to_string(k) + "/" + std::to_string(c.count)};
            arguments.insert(arguments.end(), c.range.begin(), c.range.end());
            const Planned run = planned(arguments);
            ASSERT_TRUE(run.plan) << run.err;
            const RunPlan& plan = *run.plan;
            EXPECT_EQ(plan.frames.first, next) << "piece " << k;
            // A range cut into one piece may be shorter than a second: the last row has 30 frames
            // in all, and its single piece holds just those.
            if (c.count > 1) {
                EXPECT_GE(plan.frames.count(), 60) << "piece " << k;
            }
            next = plan.frames.end;
        }
        EXPECT_EQ(next, c.end);
    }
}

TEST(CommandLine, MorePiecesThanTheRangeHoldsIsAUsageErrorOfOneLine)
{
    // Each row asks for one piece too many or more. From 20 to 20.05 s at 60 fps is 3 frames, so N
    // = 4 is refused for K = 1 as well as K = 2: the count decides, not whether this particular
    // piece would have had a frame. In the last row 15 frames are fewer than the 30 a piece should
    // hold, yet the limit named is 1, not 0.
    const struct
    {
        std::vector<std::string> arguments;
        const char* line;
    } cases[] = {
        {{"--lossless", "--from", "20", "--to", "20.05", "--piece", "2/4"},
         "kaleidor: --piece 2/4 asks for more pieces than the 3 frames of the capture\n"},
        {{"--codec", "prores", "--from", "20", "--to", "20.05", "--piece", "1/4"},
         "kaleidor: --piece 1/4 asks for more pieces than the 3 frames of the capture\n"},
        {{"--from", "20", "--to", "22", "--piece", "1/3"},
         "kaleidor: --piece 1/3 asks for more pieces than the 120 frames of the capture hold: 2 at "
         "most, as each piece of h264 holds 60 frames at least, for its level's rate caps\n"},
        {{"--codec", "hevc", "--fps", "30", "--from", "20", "--to", "20.5", "--piece", "2/2"},
         "kaleidor: --piece 2/2 asks for more pieces than the 15 frames of the capture hold: 1 at "
         "most, as each piece of hevc holds 30 frames at least, for its level's rate caps\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--capture", "p.mkv", "--assets",
                                              KALEIDOR_ASSETS_DIR};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Planned run = planned(arguments);
        // The parser has to accept these lines, since K lies from 1 to N and the form is right;
        // the refusal belongs to the planner, which knows how many frames the range has.
        ASSERT_TRUE(run.parsed.result.command) << run.err;
        EXPECT_FALSE(run.plan);
        // Compared whole, with its newline, so an additional line from either stage fails the test
        // too.
        EXPECT_EQ(run.err, c.line);
    }
}

TEST(CommandLine, HelpListsEveryOptionAndVersionPrintsTheVersionOnStandardOutput)
{
    const Parsed help = parse({"--help"});
    // No command although nothing went wrong: a caller has to take the exit code from the result
    // rather than treat an empty command as a failure.
    EXPECT_FALSE(help.result.command);
    EXPECT_EQ(help.result.exitCode, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option :
         {"--windowed", "--from", "--steady", "--assets", "--capture", "--join", "--size", "--fps",
          "--to", "--codec", "--crf", "--lossless", "--jobs", "--piece", "--gl", "--no-audio",
          "--quiet", "--version", "--help"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // Here npos is the passing result, the reverse of the loop above: the flag must not be found
    // in the help.
    EXPECT_EQ(help.out.find("--worker"), std::string::npos) << "the workers' own flag is hidden";

    const Parsed version = parse({"--version"});
    EXPECT_EQ(version.result.exitCode, 0);
    EXPECT_EQ(version.out, std::string("kaleidor ") + kaleidorVersion() + "\n");
    EXPECT_EQ(version.err, "");
}

// One command line the parser has to refuse by itself, before any planning.
struct BadCase
{
    std::vector<std::string> arguments;
    // Usually the option or value at fault, so that the message points at it; the rest of the
    // wording can change without breaking the test.
    const char* saying; // a part of the one line
};

TEST(CommandLine, EachBadOptionOrValueIsOneLineAndExitCode2)
{
    // Neighbouring rows separate similar faults. For --piece, a value of the wrong form, or with
    // numbers too large such as 9999999999, is answered with the form K/N, while 0/4 and 5/4 are
    // well formed and are answered with the range from 1 to N. The odd width 1281 is refused for a
    // capture, though the demo takes odd sides.
    const BadCase cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"stray"}, "stray"},
        {{"--from", "-1"}, "negative"},
        {{"--from", "abc"}, "abc"},
        {{"--from", "nan"}, "nan"},
        {{"--from", "1e999"}, "1e999"},
        {{"--from"}, "--from"},
        {{"--assets", "/no/such/folder"}, "/no/such/folder"},
        {{"--capture", "x.mp4", "--size", "1281x720"}, "even"},
        {{"--capture", "x.mp4", "--size", "0x720"}, "0x720"},
        {{"--capture", "x.mp4", "--size", "1280"}, "WIDTHxHEIGHT"},
        {{"--capture", "x.mp4", "--size", "-2x4"}, "-2x4"},
        {{"--capture", "x.mp4", "--size", "99999999x2"}, "99999999x2"},
        {{"--capture", "x.mp4", "--fps", "0"}, "--fps"},
        {{"--capture", "x.mp4", "--fps", "-5"}, "--fps"},
        {{"--capture", "x.mp4", "--fps", "100000"}, "--fps"},
        {{"--capture", "x.mp4", "--fps", "2.5"}, "--fps"},
        {{"--capture", "x.mp4", "--jobs", "0"}, "--jobs"},
        {{"--capture", "x.mp4", "--gl", "hardware"}, "hardware"},
        {{"--capture", "x.mp4", "--gl"}, "--gl"},
        {{"--gl", "software"}, "--capture"},
        {{"--capture", "x.mp4", "--from", "5", "--to", "5"}, "--to"},
        {{"--capture", "x.mp4", "--from", "6", "--to", "5"}, "--to"},
        {{"--capture", "x.mp4", "--windowed"}, "--windowed"},
        {{"--capture", "x.mp4", "--join", "y.mp4", "z.mp4"}, "--join"},
        {{"--size", "320x180", "--join", "a.mp4", "b.mp4"}, "--size"},
        {{"--capture", "x.mp4", "--size", "desktop"}, "desktop"},
        {{"--size", "0x720"}, "0x720"},
        {{"--size", "screen"}, "WIDTHxHEIGHT"},
        {{"--lossless"}, "--capture"},
        {{"--crf", "20"}, "--capture"},
        {{"--codec", "hevc"}, "--capture"},
        {{"--capture", "x.mp4", "--codec", "mpeg2"}, "mpeg2"},
        {{"--capture", "x.mp4", "--codec"}, "--codec"},
        {{"--capture", "x.mp4", "--crf", "high"}, "--crf"},
        {{"--capture", "x.mkv", "--lossless", "--codec", "h264"}, "--codec"},
        {{"--join", "only.mp4"}, "--join"},
        {{"--quiet"}, "--quiet"},
        {{"--piece", "1/2"}, "--capture"},
        {{"--capture", "x.mp4", "--piece", "3"}, "K/N"},
        {{"--capture", "x.mp4", "--piece", "3/"}, "K/N"},
        {{"--capture", "x.mp4", "--piece", "/3"}, "K/N"},
        {{"--capture", "x.mp4", "--piece", "-1/4"}, "-1/4"},
        {{"--capture", "x.mp4", "--piece", "1/4/5"}, "1/4/5"},
        {{"--capture", "x.mp4", "--piece", "a/b"}, "a/b"},
        {{"--capture", "x.mp4", "--piece", "1.5/4"}, "1.5/4"},
        {{"--capture", "x.mp4", "--piece", "9999999999/9999999999"}, "K/N"},
        {{"--capture", "x.mp4", "--piece", "0/4"}, "from 1 to N"},
        {{"--capture", "x.mp4", "--piece", "5/4"}, "from 1 to N"},
        {{"--capture", "x.mp4", "--piece", "0/0"}, "from 1 to N"},
        {{"--capture", "x.mp4", "--piece"}, "--piece"},
        {{"--no-audio"}, "--capture or --join"},
        {{"--plan"}, "--capture"},
        {{"--join", "a.mp4", "b.mp4", "--plan"}, "--capture"},
        {{"--capture", "x.mp4", "--piece", "1/2", "--plan"}, "--piece"},
    };
    for (const BadCase& c : cases) {
        // The arguments put back into one string, so that a failing row can be recognised in the
        // output of the loop.
        std::string shown;
        for (const std::string& argument : c.arguments)
            shown += argument + " ";
        const Parsed parsed = parse(c.arguments);
        EXPECT_FALSE(parsed.result.command) << shown;
        EXPECT_EQ(parsed.result.exitCode, 2) << shown;
        EXPECT_EQ(parsed.out, "") << shown;
        // Counting newlines catches a message without its line end as well as a second line, such
        // as a usage text added after the error.
        EXPECT_EQ(std::count(parsed.err.begin(), parsed.err.end(), '\n'), 1) << shown << parsed.err;
        EXPECT_TRUE(parsed.err.starts_with("kaleidor: ")) << shown << parsed.err;
        EXPECT_NE(parsed.err.find(c.saying), std::string::npos) << shown << parsed.err;
    }
}

// What a farm script reads: the capture's settings resolved as a capture resolves them, one
// shell variable a line, quoted so that a shell takes even a quote in a path as it is.
TEST(CapturePlan, PrintsWhatTheCaptureWouldMakeAsShellVariablesAndMakesNothing)
{
    ScratchDirectory scratch;
    // The name holds a quote and spaces, the characters that would break a shell assignment
    // written without proper quoting.
    const std::string output = (scratch / "it's a master.mkv").string();
    const CommandResult run = runCommand({KALEIDOR_BINARY, "--capture", output, "--codec", "prores",
                                          "--from", "20", "--to", "22", "--fps", "30", "--jobs",
                                          "3", "--assets", KALEIDOR_ASSETS_DIR, "--plan"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Inside single quotes a shell cannot escape a quote, so each one becomes '\'' : close the
    // string, add an escaped quote, open it again. Thus it's turns into it'\''s.
    const std::string quotedOutput = std::regex_replace(output, std::regex("'"), "'\\''");
    // Compared whole because scripts depend on the names and the order. At 30 fps, 20 s is frame
    // 600 and the 2 s to 22 are 60 frames; prores has no rate caps, so a piece may be one frame
    // and there may be 60 of them. The pieces are .mov files with PCM sound although the output is
    // Matroska with Vorbis. A codec without a crf leaves that variable empty.
    EXPECT_EQ(run.out, "output='" + quotedOutput +
                           "'\n"
                           "container='mkv'\n"
                           "codec='prores'\n"
                           "crf=''\n"
                           "pieceExtension='.mov'\n"
                           "sound='vorbis'\n"
                           "pieceSound='pcm_s24le'\n"
                           "fps='30'\n"
                           "firstFrame='600'\n"
                           "frames='60'\n"
                           "fewestPieceFrames='1'\n"
                           "mostPieces='60'\n"
                           "jobs='3'\n");
    // Planning must not leave even an empty output file behind.
    EXPECT_EQ(filesOtherThan(scratch.path(), {}), std::vector<std::string>{});
    // A real shell reads the plan back. The second sh fills $0, so the plan arrives as $1 without
    // being quoted again, and printf %s adds no newline that would spoil the comparison.
    const CommandResult read =
        runCommand({"sh", "-c", "eval \"$1\"; printf %s \"$output\"", "sh", run.out});
    EXPECT_EQ(read.out, output);

    // The codec's standard crf when none is given, and the pieces of a container that holds
    // them are in it.
    const CommandResult standard =
        runCommand({KALEIDOR_BINARY, "--capture", output + ".mp4", "--to", "1", "--assets",
                    KALEIDOR_ASSETS_DIR, "--plan"});
    // The search text begins with a newline so that it matches from the start of a line, and its
    // four lines must follow each other directly.
    EXPECT_NE(standard.out.find("\ncrf='20'\npieceExtension='.mp4'\nsound='aac'\n"
                                "pieceSound='aac'\n"),
              std::string::npos)
        << standard.out;
    // An empty value tells the script that no number of jobs was asked for; the plan does not put
    // a guess there.
    EXPECT_NE(standard.out.find("\njobs=''\n"), std::string::npos) << standard.out;
}

// The most pieces a farm may cut the range into: a frame each, or a second each for a codec
// whose level's rate caps the encoder keeps (H.264, HEVC), as the program's own capture cuts it.
TEST(CapturePlan, MostPiecesKeepsASecondInEachPieceOfACodecWithRateCaps)
{
    // All rows start at 20 s and run at the default 60 fps. To 22.5 s is 150 frames, and 150 / 60
    // rounds down to 2 pieces; to 20.5 s is 30 frames, less than a second, which still gives 1.
    // Without rate caps the 120 frames to 22 s allow 120 pieces.
    const struct
    {
        const char* file;
        const char* codec;
        const char* to;
        // The two limits are kept as text, since they are compared with the printed lines and not
        // with numbers.
        const char* fewest;
        const char* most;
    } cases[] = {
        {"p.mp4", "h264", "22.5", "60", "2"},  {"p.mkv", "hevc", "22", "60", "2"},
        {"p.mp4", "h264", "20.5", "60", "1"},  {"p.mkv", "ffv1", "22", "1", "120"},
        {"p.mov", "prores", "22", "1", "120"}, {"p.webm", "vp9", "22", "1", "120"},
    };
    ScratchDirectory scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " to " + c.to);
        const CommandResult run = runCommand(
            {KALEIDOR_BINARY, "--capture", (scratch / c.file).string(), "--codec", c.codec,
             "--from", "20", "--to", c.to, "--assets", KALEIDOR_ASSETS_DIR, "--plan"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("\nfewestPieceFrames='") + c.fewest + "'\nmostPieces='" +
                               c.most + "'\n"),
                  std::string::npos)
            << run.out;
    }
    // Checked once after the loop: the rows share one folder, so a file left by any of them would
    // still be there.
    EXPECT_EQ(filesOtherThan(scratch.path(), {}), std::vector<std::string>{});
}

} // namespace
