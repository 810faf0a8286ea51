// The command line: what each accepted form asks for, and each bad option or value refused
// with exit code 2 and exactly one line on standard error, before anything runs.
#include "cli/commandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

struct Parsed
{
    ParsedCommandLine result;
    std::string out;
    std::string err;
};

Parsed parse(const std::vector<std::string>& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    Parsed parsed{parseCommandLine(arguments, out, err), "", ""};
    parsed.out = out.str();
    parsed.err = err.str();
    return parsed;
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
    EXPECT_EQ(parsed.out + parsed.err, "");
}

TEST(CommandLine, TheDemosOptions)
{
    const Parsed parsed = parse({"--windowed", "--from", "60.5", "--steady", "--assets", "/"});
    ASSERT_TRUE(parsed.result.command) << parsed.err;
    const CommandLine& command = *parsed.result.command;
    EXPECT_TRUE(command.windowed);
    EXPECT_TRUE(command.steady);
    EXPECT_EQ(command.fromSeconds, 60.5);
    EXPECT_EQ(command.assets, std::filesystem::path("/"));
}

TEST(CommandLine, ACaptureWithEveryOption)
{
    const Parsed parsed =
        parse({"--capture", "out.mkv", "--size", "320x180", "--fps", "30", "--from", "40", "--to",
               "41.5", "--lossless", "--quiet", "--jobs", "3", "--no-audio"});
    ASSERT_TRUE(parsed.result.command) << parsed.err;
    const CommandLine& command = *parsed.result.command;
    EXPECT_EQ(command.mode, CommandLine::Mode::capture);
    EXPECT_EQ(command.output, "out.mkv");
    EXPECT_EQ(command.width, 320);
    EXPECT_EQ(command.height, 180);
    EXPECT_EQ(command.fps, 30);
    EXPECT_EQ(command.fromSeconds, 40.0);
    EXPECT_EQ(command.toSeconds, 41.5);
    EXPECT_TRUE(command.lossless);
    EXPECT_TRUE(command.quiet);
    EXPECT_TRUE(command.noAudio);
    EXPECT_EQ(command.jobs, 3);
}

TEST(CommandLine, ACaptureDefaultsToTheWholeDemoAt1280x720And60Fps)
{
    const Parsed parsed = parse({"--capture", "demo.mp4"});
    ASSERT_TRUE(parsed.result.command) << parsed.err;
    const CommandLine& command = *parsed.result.command;
    EXPECT_EQ(command.width, 1280);
    EXPECT_EQ(command.height, 720);
    EXPECT_EQ(command.fps, 60);
    EXPECT_FALSE(command.fromSeconds);
    EXPECT_FALSE(command.toSeconds);
    EXPECT_FALSE(command.jobs);
}

TEST(CommandLine, AJoinTakesTheFileThenThePiecesInOrder)
{
    const Parsed parsed = parse({"--join", "all.mp4", "b.mp4", "a.mp4", "c.mp4"});
    ASSERT_TRUE(parsed.result.command) << parsed.err;
    const CommandLine& command = *parsed.result.command;
    EXPECT_EQ(command.mode, CommandLine::Mode::join);
    EXPECT_EQ(command.output, "all.mp4");
    EXPECT_EQ(command.pieces, (std::vector<std::filesystem::path>{"b.mp4", "a.mp4", "c.mp4"}));
}

TEST(CommandLine, HelpListsEveryOptionAndVersionPrintsTheVersionOnStandardOutput)
{
    const Parsed help = parse({"--help"});
    EXPECT_FALSE(help.result.command);
    EXPECT_EQ(help.result.exitCode, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option :
         {"--windowed", "--from", "--steady", "--assets", "--capture", "--join", "--size", "--fps",
          "--to", "--lossless", "--jobs", "--no-audio", "--quiet", "--version", "--help"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.out.find("--worker"), std::string::npos) << "the workers' own flag is hidden";

    const Parsed version = parse({"--version"});
    EXPECT_EQ(version.result.exitCode, 0);
    EXPECT_EQ(version.out, std::string("kaleidor ") + kaleidorVersion() + "\n");
    EXPECT_EQ(version.err, "");
}

struct BadCase
{
    std::vector<std::string> arguments;
    const char* saying; // a part of the one line
};

TEST(CommandLine, EachBadOptionOrValueIsOneLineAndExitCode2)
{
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
        {{"--capture", "x.mp4", "--from", "5", "--to", "5"}, "--to"},
        {{"--capture", "x.mp4", "--from", "6", "--to", "5"}, "--to"},
        {{"--capture", "x.mp4", "--windowed"}, "--windowed"},
        {{"--capture", "x.mp4", "--join", "y.mp4", "z.mp4"}, "--join"},
        {{"--size", "320x180"}, "--capture"},
        {{"--lossless"}, "--capture"},
        {{"--join", "only.mp4"}, "--join"},
        {{"--quiet"}, "--quiet"},
    };
    for (const BadCase& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments)
            shown += argument + " ";
        const Parsed parsed = parse(c.arguments);
        EXPECT_FALSE(parsed.result.command) << shown;
        EXPECT_EQ(parsed.result.exitCode, 2) << shown;
        EXPECT_EQ(parsed.out, "") << shown;
        EXPECT_EQ(std::count(parsed.err.begin(), parsed.err.end(), '\n'), 1) << shown << parsed.err;
        EXPECT_TRUE(parsed.err.starts_with("kaleidor: ")) << shown << parsed.err;
        EXPECT_NE(parsed.err.find(c.saying), std::string::npos) << shown << parsed.err;
    }
}

} // namespace
