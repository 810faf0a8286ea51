// A capture in worker processes whose worker, or the worker's encoder, dies partway through a
// piece, killed from outside by a signal as a crash or the system would: the piece is rendered
// again by a new worker and the video is the same, frame for frame, as an unbroken capture's; a
// piece that dies three times ends the capture with nothing left behind, and an encoder failing
// on its own ends it at once.
#include "process/processTable.h"
#include "process/programOnPath.h"
#include "support/adoptingOrphans.h"
#include "support/programRun.h"
#include "support/scratchFiles.h"
#include "support/videoProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double runSeconds = 600;
constexpr int width = 160;
constexpr int height = 90;
// The frames an encoder has read before its worker counts as partway through its piece.
constexpr std::uint64_t framesBeforeTheKill = 2;

// Two seconds across the bound of scenes 4 and 5, cut into more pieces than two workers.
const std::vector<std::string> captureOptions = {"--lossless", "--size", "160x90", "--from",
                                                 "59",         "--to",   "61"};

// The piece an encoder writes, from the temporary file it has open in the folder of pieces,
// such as ".piece00003.nut.3fa9c1.part.nut".
std::optional<std::size_t> pieceWritten(pid_t encoder)
{
    static const std::regex partFile(R"(/\.[^/]*\.pieces/\.piece(\d+)\.[^/]*\.part\.[^/]*$)");
    std::error_code failure;
    // Stepped by hand: the encoder may end meanwhile, and the listing then fails.
    for (fs::directory_iterator fd("/proc/" + std::to_string(encoder) + "/fd", failure);
         !failure && fd != fs::directory_iterator(); fd.increment(failure)) {
        std::error_code unreadable;
        const std::string target = fs::read_symlink(fd->path(), unreadable).string();
        std::smatch match;
        if (!unreadable && std::regex_search(target, match, partFile))
            return std::stoul(match[1]);
    }
    return std::nullopt;
}

// The frames an encoder has read from its worker, from the bytes it has read.
std::uint64_t framesRead(pid_t encoder)
{
    // Read with plain calls: the stream library throws when the encoder ends meanwhile.
    std::string io(4096, '\0');
    const int fd = open(("/proc/" + std::to_string(encoder) + "/io").c_str(), O_RDONLY);
    const ssize_t got = fd < 0 ? 0 : read(fd, io.data(), io.size());
    if (fd >= 0)
        close(fd);
    io.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::size_t at = io.find("rchar: ");
    if (at == std::string::npos)
        return 0;
    return std::strtoull(io.c_str() + at + 7, nullptr, 10) / (std::uint64_t(width) * height * 3);
}

char processState(pid_t pid)
{
    const std::optional<ProcessEntry> process = findProcess(pid);
    return process ? process->state : '?';
}

// Stops the process and tells whether it is stopped, not gone.
bool stopped(pid_t pid)
{
    kill(pid, SIGSTOP);
    char state = processState(pid);
    for (int look = 0; look < 10000 && state != 'T' && state != 'Z' && state != '?'; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state = processState(pid);
    }
    return state == 'T';
}

bool hasChild(pid_t parent, pid_t child)
{
    const std::vector<ProcessEntry> children = childrenOf(parent);
    return std::any_of(children.begin(), children.end(),
                       [child](const ProcessEntry& process) { return process.pid == child; });
}

// Stops the worker and tells whether it still has the piece's encoder as its child: then it
// has not put the piece in place, which it does only once it has reaped the encoder.
bool stoppedMidPiece(pid_t worker, pid_t encoder)
{
    return stopped(worker) && hasChild(worker, encoder);
}

// What a test kills: a worker, or the encoder (ffmpeg) the worker runs as its child.
enum class Target { worker, encoder };

struct Kill
{
    Target target;
    int signal;
};

// Shown in the test's name and its failures, in place of the bytes.
void PrintTo(const Kill& kill, std::ostream* out)
{
    *out << (kill.target == Target::worker ? "the worker" : "its encoder") << " by SIG"
         << sigabbrev_np(kill.signal);
}

std::vector<ProcessEntry> childrenIn(const std::vector<ProcessEntry>& table, pid_t parent)
{
    std::vector<ProcessEntry> children;
    std::copy_if(table.begin(), table.end(), std::back_inserter(children),
                 [parent](const ProcessEntry& process) { return process.parent == parent; });
    return children;
}

// Waits for a worker of the capture partway through a piece (that one, or any from `fromPiece`
// on), stops it there and kills it, or its encoder, with the signal. An encoder is stopped too
// before it is killed, so it cannot have ended on its own meanwhile. Returns the piece; nothing
// when no worker came in time. One look at the process table a round, so that a round stays
// short on a loaded machine and under the sanitizers.
std::optional<std::size_t> killWorkerMidPiece(pid_t capture, Kill what, std::size_t fromPiece,
                                              std::optional<std::size_t> onlyPiece = {},
                                              std::set<pid_t>* workersBefore = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<ProcessEntry> table = processTable();
        for (const ProcessEntry& worker : childrenIn(table, capture)) {
            if (worker.name != "kaleidor" || worker.state == 'Z')
                continue;
            for (const ProcessEntry& encoder : childrenIn(table, worker.pid)) {
                if (encoder.name != "ffmpeg")
                    continue;
                const std::optional<std::size_t> piece = pieceWritten(encoder.pid);
                if (!piece || *piece < fromPiece || (onlyPiece && *piece != *onlyPiece) ||
                    framesRead(encoder.pid) < framesBeforeTheKill)
                    continue;
                const pid_t killed = what.target == Target::worker ? worker.pid : encoder.pid;
                const bool midPiece = stoppedMidPiece(worker.pid, encoder.pid);
                if (midPiece && stopped(killed)) {
                    // Read before the kill, so the worker that replaces it is not among them.
                    if (workersBefore)
                        for (const ProcessEntry& each : childrenIn(table, capture))
                            workersBefore->insert(each.pid);
                    // A stopped process takes the signal as it goes on.
                    kill(killed, what.signal);
                    kill(killed, SIGCONT);
                    kill(worker.pid, SIGCONT);
                    return piece;
                }
                // Its number is the encoder's still: a stopped worker reaps no child.
                if (midPiece)
                    kill(encoder.pid, SIGCONT);
                kill(worker.pid, SIGCONT);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// Waits for the next worker the capture starts, one not among `seen`, and kills it at once:
// workers live on from piece to piece, so a new one is the capture rendering a dead worker's
// piece again. Caught as it starts, it cannot finish that piece first, however fast it renders.
// Returns false when none came, or the capture ended first.
bool killNextNewWorker(pid_t capture, int signal, std::set<pid_t>& seen)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<ProcessEntry> table = processTable();
        const auto self = std::find_if(table.begin(), table.end(), [capture](const auto& entry) {
            return entry.pid == capture;
        });
        if (self == table.end() || self->state == 'Z')
            return false;
        for (const ProcessEntry& worker : childrenIn(table, capture)) {
            if (worker.name != "kaleidor" || worker.state == 'Z' || !seen.insert(worker.pid).second)
                continue;
            kill(worker.pid, signal);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Beside the program's own streams, which the test keeps there.
std::vector<std::string> namesIn(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        if (const std::string name = entry.path().filename().string();
            name != ".stdout" && name != ".stderr")
            names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// The retries a capture said, as (what died: "worker" or "encoder", signal, try).
using Retry = std::tuple<std::string, int, int>;

std::vector<Retry> retriesSaid(const std::string& standardError)
{
    static const std::regex retryLine(
        R"(kaleidor: the (worker|encoder \(ffmpeg\) of the worker) for frames \d+ to \d+ died )"
        R"(\(signal (\d+)\); rendering them again \(try (\d) of 3\)\n)");
    std::vector<Retry> said;
    for (std::sregex_iterator line(standardError.begin(), standardError.end(), retryLine), end;
         line != end; ++line)
        said.emplace_back((*line)[1] == "worker" ? "worker" : "encoder", std::stoi((*line)[2]),
                          std::stoi((*line)[3]));
    return said;
}

// The lines the capture began with its name: the retries and its last word.
std::size_t linesSaid(const std::string& standardError)
{
    std::size_t lines = standardError.starts_with("kaleidor: ") ? 1 : 0;
    for (std::size_t at = standardError.find("\nkaleidor: "); at != std::string::npos;
         at = standardError.find("\nkaleidor: ", at + 1))
        ++lines;
    return lines;
}

class DeadWorker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A worker killed by SIGSEGV or SIGABRT dumps no core into the test's folder.
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        ASSERT_TRUE(orphans.adopting);
    }

    // Under the address sanitizer, a SIGSEGV from outside kills the worker as it would any
    // program, instead of ending it with a report and an exit status.
    static std::vector<std::string> environment()
    {
        std::vector<std::string> variables = {"ALSOFT_DRIVERS=null"};
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            variables.push_back(std::string("ASAN_OPTIONS=") + asan +
                                ":handle_segv=0:handle_abort=0");
        return variables;
    }

    std::unique_ptr<RunningProgram> start(const std::string& output, int jobs,
                                          const std::vector<std::string>& extraEnvironment = {})
    {
        std::vector<std::string> command = {KALEIDOR_BINARY, "--capture", output, "--jobs",
                                            std::to_string(jobs)};
        command.insert(command.end(), captureOptions.begin(), captureOptions.end());
        std::vector<std::string> variables = environment();
        variables.insert(variables.end(), extraEnvironment.begin(), extraEnvironment.end());
        return std::make_unique<RunningProgram>(server, assets.path(), variables, command);
    }

    const AdoptingOrphans orphans;
    XvfbServer server;
    AssetsCopy assets;
};

class DeathOfAWorker : public DeadWorker, public ::testing::WithParamInterface<Kill>
{
};

// A worker dies of the signal, or its encoder does and the worker tells the capture so.
TEST_P(DeathOfAWorker, HasItsPieceRenderedAgainToTheFramesOfAnUnbrokenCapture)
{
    const Kill kill = GetParam();
    const std::unique_ptr<RunningProgram> unbroken = start("unbroken.mkv", 1);
    ASSERT_TRUE(unbroken->waitForExit(runSeconds));
    ASSERT_EQ(unbroken->exitCode(), 0) << unbroken->standardError();

    // The worker killed is on a later piece than its first, with a piece of its own in place.
    const std::unique_ptr<RunningProgram> run = start("broken.mkv", 2);
    ASSERT_TRUE(killWorkerMidPiece(run->pid(), kill, 2))
        << "no worker seen partway through a later piece: " << run->standardError();
    ASSERT_TRUE(run->waitForExit(runSeconds));
    const std::string said = run->standardError();
    ASSERT_EQ(run->exitCode(), 0) << said;

    const std::string died = kill.target == Target::worker ? "worker" : "encoder";
    EXPECT_EQ(retriesSaid(said), (std::vector<Retry>{{died, kill.signal, 2}})) << said;
    EXPECT_NE(said.find(", after 1 retry\n"), std::string::npos) << said;
    const std::vector<std::string> frames = frameHashes(assets / "unbroken.mkv");
    EXPECT_EQ(frames.size(), 120u);
    EXPECT_EQ(frameHashes(assets / "broken.mkv"), frames);
    EXPECT_EQ(orphans.adopted(), std::vector<std::string>{});
}

// The worker's own crashes and kills; and its encoder's kill, as the kernel's out-of-memory
// killer's, which takes the encoder first as it holds most of the worker's memory.
INSTANTIATE_TEST_SUITE_P(Signals, DeathOfAWorker,
                         ::testing::Values(Kill{Target::worker, SIGKILL},
                                           Kill{Target::worker, SIGSEGV},
                                           Kill{Target::worker, SIGABRT},
                                           Kill{Target::encoder, SIGKILL}),
                         [](const ::testing::TestParamInfo<Kill>& info) {
                             return std::string(sigabbrev_np(info.param.signal)) +
                                    (info.param.target == Target::encoder ? "ToItsEncoder" : "");
                         });

TEST_F(DeadWorker, ThreeDeathsOfOnePieceEndTheCaptureWithNothingLeftBehind)
{
    const std::vector<std::string> before = namesIn(assets.path());
    const std::unique_ptr<RunningProgram> run = start("broken.mkv", 2);
    // The first death partway through the first piece; the two workers that take it again are
    // killed as they start.
    std::set<pid_t> seen;
    const std::optional<std::size_t> piece =
        killWorkerMidPiece(run->pid(), {Target::worker, SIGKILL}, 0, 0, &seen);
    ASSERT_TRUE(piece) << run->standardError();
    for (int again = 0; again < 2; ++again)
        ASSERT_TRUE(killNextNewWorker(run->pid(), SIGKILL, seen))
            << "no new worker on piece " << *piece << ": " << run->standardError();
    ASSERT_TRUE(run->waitForExit(runSeconds));
    const std::string said = run->standardError();
    EXPECT_EQ(run->exitCode(), 1) << said;

    EXPECT_EQ(retriesSaid(said),
              (std::vector<Retry>{{"worker", SIGKILL, 2}, {"worker", SIGKILL, 3}}))
        << said;
    char name[32];
    std::snprintf(name, sizeof name, "(piece%05zu.nut)", *piece);
    const std::size_t last = said.rfind("kaleidor: ");
    ASSERT_NE(last, std::string::npos) << said;
    EXPECT_NE(said.find(std::string(name) + " failed (killed by signal 9 (Killed))", last),
              std::string::npos)
        << said;
    EXPECT_EQ(namesIn(assets.path()), before);
    EXPECT_EQ(orphans.adopted(), std::vector<std::string>{});
}

// The first piece's encoder ends as the row says on every try, in front of the real ffmpeg,
// which encodes the other pieces and the soundtrack.
struct EncoderFault
{
    const char* name;
    const char* firstPiecesEncoder; // in sh
    std::vector<Retry> retries;
    const char* lastWords;
};

void PrintTo(const EncoderFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class FaultOfAnEncoder : public DeadWorker, public ::testing::WithParamInterface<EncoderFault>
{
};

TEST_P(FaultOfAnEncoder, EndsTheCaptureWithOneLineAndNothingLeftBehindOnceItIsNotToBeRetried)
{
    const EncoderFault& fault = GetParam();
    const std::optional<fs::path> ffmpeg = findProgramOnPath("ffmpeg");
    ASSERT_TRUE(ffmpeg);
    ScratchDirectory tools;
    std::ofstream(tools / "ffmpeg")
        << "#!/bin/sh\ncase \"$*\" in */.piece00000.*) " << fault.firstPiecesEncoder
        << " ;; esac\nexec " << ffmpeg->string() << " \"$@\"\n";
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);

    const std::vector<std::string> before = namesIn(assets.path());
    const std::unique_ptr<RunningProgram> run =
        start("broken.mkv", 2, {"PATH=" + tools.path().string() + ":" + std::getenv("PATH")});
    ASSERT_TRUE(run->waitForExit(runSeconds));
    const std::string said = run->standardError();
    EXPECT_EQ(run->exitCode(), 1) << said;

    EXPECT_EQ(retriesSaid(said), fault.retries) << said;
    EXPECT_EQ(linesSaid(said), fault.retries.size() + 1) << said;
    ASSERT_TRUE(said.ends_with(std::string(" (piece00000.nut) ") + fault.lastWords + "\n")) << said;
    const std::string lastLine = said.substr(said.rfind('\n', said.size() - 2) + 1);
    EXPECT_TRUE(lastLine.starts_with("kaleidor: the worker for frames ")) << said;
    EXPECT_EQ(namesIn(assets.path()), before);
    EXPECT_EQ(orphans.adopted(), std::vector<std::string>{});
}

// Killed each time, the piece is rendered again until the tries are spent; failing on its own,
// as with a bad argument, it is a real error, and the first is the last.
INSTANTIATE_TEST_SUITE_P(
    Table, FaultOfAnEncoder,
    ::testing::Values(EncoderFault{"KilledOnEveryTry",
                                   "kill -KILL $$",
                                   {{"encoder", SIGKILL, 2}, {"encoder", SIGKILL, 3}},
                                   "failed (ffmpeg killed by signal 9 (Killed))"},
                      EncoderFault{
                          "FailingOnItsOwn",
                          "echo 'Unrecognized option' >&2; exit 8",
                          {},
                          "failed (exit status 1): kaleidor: ffmpeg failed (exit status 8): "
                          "Unrecognized option"}),
    [](const ::testing::TestParamInfo<EncoderFault>& info) { return info.param.name; });

} // namespace
