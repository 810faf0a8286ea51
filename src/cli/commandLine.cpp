/*
 * Turns the program's words into a CommandLine, or into an exit code when there is nothing to run.
 * parseCommandLine declares the options to CLI11, whose parse runs the check functions and fills
 * local strings and fields of the command through references. Rules that CLI11 cannot express are
 * tested afterwards, and the strings are then taken apart into mode, paths, piece and size. That
 * later work relies on the form the checks have enforced, so a looser check can make it throw.
 */
#include "cli/commandLine.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <iostream>
#include <regex>

#ifndef KALEIDOR_VERSION
// Used when the build defines no version, so that the program still compiles.
#define KALEIDOR_VERSION "unknown"
#endif

namespace {

// "WxH", or "desktop" for the demo. What each side must be depends on the mode, which is known
// only once the whole line is parsed (sizeProblem).
std::string checkSize(const std::string& text)
{
    // Five digits a side at most keep the later std::stoi calls from overflowing. Like the other
    // checks here, this returns an empty string for a good value and the message for a bad one, as
    // CLI11 expects of a validator.
    static const std::regex pattern("[0-9]{1,5}x[0-9]{1,5}");
    if (text == "desktop" || std::regex_match(text, pattern))
        return "";
    return "expected WIDTHxHEIGHT, for example 1280x720, got \"" + text + "\"";
}

// The demo's screen or window takes any size; a capture needs two even sides, for the video
// encoder's 4:2:0 pixels, and a size of its own.
std::string sizeProblem(const std::string& text, bool capture)
{
    if (text == "desktop")
        return capture ? "a capture has no desktop to take the size of, got desktop" : "";
    // checkSize has passed the text by now, so there is an x with digits on both sides.
    const auto x = text.find('x');
    const int width = std::stoi(text.substr(0, x));
    const int height = std::stoi(text.substr(x + 1));
    // Zero needs a test of its own, because it is even: 0x720 would pass the one below.
    if (width == 0 || height == 0)
        return std::string("both sides must be at least ") + (capture ? "2 pixels" : "1 pixel") +
               ", got " + text;
    if (capture && (width % 2 != 0 || height % 2 != 0))
        return "both sides must be even for the video encoder, got " + text;
    return "";
}

std::string checkSeconds(const std::string& text)
{
    // std::stod throws on text that doesn't start with a number and on one out of range, such as
    // 1e999, and both end in the catch.
    try {
        std::size_t used = 0;
        const double seconds = std::stod(text, &used);
        // std::stod stops at the first character it can't use, so 12abc reads as 12 with used at 2
        // of 5. It also accepts inf and nan, which isfinite turns away.
        if (used != text.size() || !std::isfinite(seconds))
            return "expected a number of seconds, got \"" + text + "\"";
        if (seconds < 0.0)
            return "seconds cannot be negative, got " + text;
        return "";
    } catch (const std::exception&) {
        return "expected a number of seconds, got \"" + text + "\"";
    }
}

// "K/N" with 1 <= K <= N: a piece of the range, counted from 1 as array indices of schedulers are.
std::optional<CommandLine::Piece> parsePiece(const std::string& text)
{
    // Nine digits at most always fit std::stoll, so the conversion below cannot overflow.
    static const std::regex pattern("([0-9]{1,9})/([0-9]{1,9})");
    std::smatch match;
    if (!std::regex_match(text, match, pattern))
        return std::nullopt;
    return CommandLine::Piece{std::stoll(match[1]), std::stoll(match[2])};
}

std::string checkPiece(const std::string& text)
{
    const std::optional<CommandLine::Piece> piece = parsePiece(text);
    if (!piece)
        return "expected K/N, the K-th of N pieces, for example 3/10, got \"" + text + "\"";
    // This refuses 0/5 and 4/3, and also 1/0, so a piece that passes has a count of at least 1.
    if (piece->index < 1 || piece->index > piece->count)
        return "K counts the pieces from 1 to N, got " + text;
    return "";
}

// Each option with the name of its value, and no list of the options it needs or excludes: the
// descriptions say that in words.
class HelpFormatter : public CLI::Formatter
{
public:
    std::string make_option_opts(const CLI::Option* option) const override
    {
        // Flags have a type size of 0 and show no value name.
        return option->get_type_size() != 0 ? " " + option->get_type_name() : "";
    }
};

// A check whose name stays out of the help: the option's value name says what it takes.
CLI::Validator unnamed(CLI::Validator validator)
{
    // CLI11 adds a validator's description to the option's type name, so an empty one leaves just
    // the name set by type_name.
    return validator.description("");
}

// The help's line for --codec and --crf, from the table of codecs.
std::string codecHelp()
{
    std::string text = "Encode the video in NAME: ";
    for (const CodecRow& row : videoCodecs())
        text += std::string(row.name) + (row.codec == videoCodecs().back().codec ? "" : ", ");
    return text + " (default h264, for .webm vp9); see the containers under --capture";
}

std::string crfHelp()
{
    std::string text = "The constant quality, lower is better and bigger:";
    // Codecs without a crf are left out. Each one listed ends in a comma, and the last comma is
    // cut off after the loop.
    for (const CodecRow& row : videoCodecs())
        if (row.crf)
            text += std::string(" ") + row.name + " " + std::to_string(row.crf->lowest) + "-" +
                    std::to_string(row.crf->highest) + " (default " +
                    std::to_string(row.crf->standard) + "),";
    text.pop_back();
    return text;
}

// CLI11 ends most messages with a full stop or not at all; one line either way.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

// The first option given more than once though it takes one value: "--from is given more than
// once, as 20 and 30"; empty when there is none.
std::string optionGivenTwice(const CLI::App& app)
{
    // count() is the number of values an option holds, not of times it was given: --join with a
    // file and two pieces counts 3. Only options that take a single value and throw on more are
    // therefore looked at.
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() < 2 || option->get_items_expected_max() != 1 ||
            option->get_multi_option_policy() != CLI::MultiOptionPolicy::Throw)
            continue;
        std::string values;
        const std::vector<std::string>& results = option->results();
        // Three values 20, 30 and 40 read "20, 30 and 40": nothing before the first, "and" before
        // the last, a comma before those between.
        for (std::size_t i = 0; i < results.size(); ++i)
            values += (i == 0 ? "" : i + 1 == results.size() ? " and " : ", ") + results[i];
        return option->get_name() + " is given more than once" +
               (values.empty() ? std::string() : ", as " + values);
    }
    return {};
}

} // namespace

const char* kaleidorVersion()
{
    return KALEIDOR_VERSION;
}

// Returns the command with exit code 0, or no command and the code to end with: 0 after printing
// help or the version on out, 2 after one line on err. A caller has to look for the command before
// using it, since 0 alone doesn't mean there is one.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                   std::ostream& err)
{
    CommandLine command;
    CLI::App app("Kaleidor: a real-time demo of 100,000 sprites in one draw call, with its "
                 "soundtrack. Without options it plays full screen.",
                 "kaleidor");
    app.set_version_flag("--version", std::string("kaleidor ") + kaleidorVersion());
    app.formatter(std::make_shared<HelpFormatter>());
    // The width belongs to the formatter object, so it must be set after the new one is installed,
    // or it would go to the one replaced.
    app.get_formatter()->column_width(24);
    app.footer("Examples:\n"
               "  kaleidor                             the demo, full screen\n"
               "  kaleidor --windowed --from 60        in a window, from the cube orbit\n"
               "  kaleidor --size desktop              full screen in the desktop's own mode\n"
               "  kaleidor --capture demo.mp4          every frame into a video\n"
               "  kaleidor --capture cube.webm --from 60 --to 75 --size 1920x1080\n"
               "  kaleidor --capture part3.mp4 --piece 3/10 --from 60 --to 75\n"
               "Exit status: 0 done, 1 failed, 2 a bad option or value, 130 or 143 "
               "interrupted.\n");

    // app.parse writes into these through references, so they have to live until it returns. Empty
    // text stands for an option not given, while size and gl start with their defaults.
    std::string capturePath;
    std::vector<std::string> joinPaths;
    std::string size = "1280x720";
    std::string assets;
    std::string piece;
    std::string gl = "auto";

    auto* windowed =
        app.add_flag("--windowed", command.windowed, "Play in a window instead of full screen");
    auto* steady = app.add_flag("--steady", command.steady,
                                "Move with the clock, as a 60 Hz display does, whatever the "
                                "frame rate");
    auto* from = app.add_option("--from", command.fromSeconds, "Start at this second (default 0)")
                     ->type_name("SECONDS")
                     ->check(CLI::Validator(checkSeconds, ""));
    app.add_option("--assets", assets,
                   "Read the assets from DIR (default: here, else the installed ones)")
        ->type_name("DIR")
        ->check(unnamed(CLI::ExistingDirectory));

    auto* capture =
        app.add_option("--capture", capturePath,
                       "Render every frame into a video: .mp4 (h264, hevc, av1), .mkv (any codec), "
                       ".webm (vp9, av1) or .mov (prores, dnxhr, h264, hevc)")
            ->type_name("FILE");
    // At least two words, the output and one piece, are required, which the split into output and
    // pieces further down counts on.
    auto* join = app.add_option("--join", joinPaths,
                                "Join pieces made with --piece or --no-audio into FILE, with the "
                                "soundtrack unless --no-audio")
                     ->type_name("FILE PIECE...")
                     ->expected(2, CLI::detail::expected_max_vector_size);
    auto* sizeOption =
        app.add_option("--size", size,
                       "Play full screen in this mode or in a window this size (desktop: the "
                       "desktop's own), or capture at it (default 1280x720)")
            ->type_name("WxH")
            ->check(CLI::Validator(checkSize, ""));
    auto* fps = app.add_option("--fps", command.fps, "Frames a second of the video (default 60)")
                    ->type_name("N")
                    ->check(unnamed(CLI::Range(1, largestCaptureFps)));
    auto* to = app.add_option("--to", command.toSeconds,
                              "End the capture at this second (default: the end)")
                   ->type_name("SECONDS")
                   ->check(CLI::Validator(checkSeconds, ""));
    std::string codec;
    bool lossless = false;
    auto* codecOption = app.add_option("--codec", codec, codecHelp())
                            ->type_name("NAME")
                            ->check(unnamed(CLI::IsMember(codecNames())));
    auto* crf = app.add_option("--crf", command.crf, crfHelp())->type_name("N");
    auto* losslessFlag =
        app.add_flag("--lossless", lossless, "Keep every frame bit-exact: --codec ffv1, in .mkv");
    auto* jobs = app.add_option("--jobs", command.jobs,
                                "Render in N processes (default: chosen for the cores)")
                     ->type_name("N")
                     ->check(unnamed(CLI::Range(1, mostCaptureJobs)));
    auto* pieceOption =
        app.add_option("--piece", piece,
                       "Render the K-th of N pieces of the range, of about equal cost, not length, "
                       "for --join; the first carries the soundtrack of the range, the others none")
            ->type_name("K/N")
            ->check(CLI::Validator(checkPiece, ""));
    auto* glOption =
        app.add_option("--gl", gl,
                       "Render on a GPU if there is one (auto, the default), or on llvmpipe, "
                       "the same frames anywhere (software)")
            ->type_name("KIND")
            ->check(unnamed(CLI::IsMember({"auto", "software"})));
    app.add_flag("--no-audio", command.noAudio,
                 "Leave out the soundtrack: a silent video, which --join takes as a piece; with "
                 "--join, a silent joined video");
    auto* quiet = app.add_flag("--quiet", command.quiet, "Show errors only, no progress");
    // An empty group keeps the option out of the help, though it still parses.
    auto* worker = app.add_flag("--worker", command.worker)->group("");
    auto* plan = app.add_flag("--plan", command.plan,
                              "Check the capture's options and print what it would make, as "
                              "shell variables, making nothing: for scripts around the program");

    // CLI11 applies an exclusion in both directions, so each pair is stated once.
    capture->excludes(join);
    for (auto* demoOnly : {windowed, steady}) {
        demoOnly->excludes(capture);
        demoOnly->excludes(join);
    }
    // As --capture excludes --join, needing --capture also keeps these options away from a join.
    for (auto* captureOnly :
         {fps, to, codecOption, crf, losslessFlag, jobs, pieceOption, glOption, worker, plan})
        captureOnly->needs(capture);
    // A plan is of the whole capture, which the script around it cuts into pieces.
    plan->excludes(pieceOption);
    plan->excludes(worker);
    losslessFlag->excludes(codecOption);
    sizeOption->excludes(join);
    from->excludes(join);
    quiet->excludes(windowed);
    quiet->excludes(steady);

    try {
        // CLI11 takes a vector of arguments last word first and consumes it from the back.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        // Help and version requests arrive as exceptions too. Their classes derive from
        // ParseError, so their handlers must stay ahead of that one, or --help would be reported
        // as an error with exit code 2.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return {std::nullopt, 0};
    } catch (const CLI::CallForAllHelp&) {
        out << app.help();
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion&) {
        out << "kaleidor " << kaleidorVersion() << "\n";
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& error) {
        // The options keep the values read before the parse failed, so a repeated one can be named
        // with them in place of CLI11's message.
        const std::string twice = optionGivenTwice(app);
        err << "kaleidor: " << (twice.empty() ? oneLine(error.what()) : twice)
            << " (see kaleidor --help)" << std::endl;
        return {std::nullopt, 2};
    }

    // Needs the mode, hence its place after the parse: 1281x720 is fine for the demo but refused
    // with --capture.
    if (const std::string problem = sizeProblem(size, !capturePath.empty()); !problem.empty()) {
        err << "kaleidor: --size: " << problem << " (see kaleidor --help)" << std::endl;
        return {std::nullopt, 2};
    }
    if (!assets.empty())
        command.assets = assets;
    if (!codec.empty())
        command.codec = codecNamed(codec);
    // --lossless excludes --codec, so this never overrides a codec the user named.
    if (lossless)
        command.codec = VideoCodec::ffv1;
    command.softwareGl = gl == "software";
    // At most one of the two branches can apply, because the options exclude each other; with
    // neither, the mode keeps its initial value.
    if (!capturePath.empty()) {
        command.mode = CommandLine::Mode::capture;
        command.output = capturePath;
    } else if (!joinPaths.empty()) {
        command.mode = CommandLine::Mode::join;
        command.output = joinPaths.front();
        command.pieces.assign(joinPaths.begin() + 1, joinPaths.end());
    } else {
        // needs() would demand both options at once, so "one or the other" is tested by hand.
        for (const char* name : {"--quiet", "--no-audio"})
            if (app.count(name) > 0) {
                err << "kaleidor: " << name << " needs --capture or --join (see kaleidor --help)"
                    << std::endl;
                return {std::nullopt, 2};
            }
    }
    if (!piece.empty()) {
        // A piece is joined later, where the soundtrack is added once: the first one brings it.
        command.piece = parsePiece(piece);
        // Must be read before noAudio is overwritten on the next line. For 1/10 it becomes true,
        // for 3/10 false, and for 1/10 with --no-audio false as well, so a silent request stays
        // silent.
        command.soundtrackInFirstPiece = !command.noAudio && command.piece->index == 1;
        command.noAudio = true;
    }
    // Asking for 1280x720 and leaving --size out give the same width and height; only this tells
    // them apart.
    command.sizeGiven = sizeOption->count() > 0;
    command.desktopSize = size == "desktop";
    // For the desktop's size there are no numbers to read, so width and height keep their initial
    // values.
    if (!command.desktopSize) {
        const auto x = size.find('x');
        command.width = std::stoi(size.substr(0, x));
        command.height = std::stoi(size.substr(x + 1));
    }
    // Equal times are refused too, since --from 20 --to 20 would leave nothing to capture.
    if (command.fromSeconds && command.toSeconds && *command.toSeconds <= *command.fromSeconds) {
        err << "kaleidor: --to must come after --from, got " << *command.fromSeconds << " to "
            << *command.toSeconds << " (see kaleidor --help)" << std::endl;
        return {std::nullopt, 2};
    }
    return {command, 0};
}

// Drops the program's name, as parseCommandLine expects only the words after it. With a count of 0
// the range from arguments + 1 to arguments + 0 would run backwards, hence the separate case.
ParsedCommandLine parseProgramArguments(int argumentCount, const char* const* arguments)
{
    // A program started with no name at all (an empty argv) has no words either.
    const std::vector<std::string> words =
        argumentCount < 1 ? std::vector<std::string>{}
                          : std::vector<std::string>(arguments + 1, arguments + argumentCount);
    return parseCommandLine(words, std::cout, std::cerr);
}
