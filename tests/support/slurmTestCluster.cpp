/*
 * Builds a throwaway one-node Slurm cluster and asks it about jobs through Slurm's own
 * command-line tools. The constructor prepares folders, key and configuration in that order,
 * because the daemons read them as they start, then polls sinfo until the node is idle. A failure
 * on the way ends up as text in problem, which is what started() looks at. Later queries find the
 * cluster only through the SLURM_CONF setting from environment(). The daemons are declared after
 * the scratch folder, so they are destroyed before their files are removed.
 */
#include "support/slurmTestCluster.h"

#include "support/debianPackages.h"
#include "support/loopbackPorts.h"
#include "support/programRun.h"
#include "support/videoProbe.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Bounds both the wait for an idle node and the wait for a job to leave the queue.
constexpr double startSeconds = 30;

// munged, slurmctld and slurmd in the foreground, in the one namespace they end with.
const char* clusterScript = R"(set -e
folder=$1
export SLURM_CONF=$folder/slurm.conf
munged --foreground --socket="$folder/munge/munge.socket" --key-file="$folder/munge.key" \
    --pid-file="$folder/munged.pid" --log-file="$folder/logs/munged.log" \
    --seed-file="$folder/munge.seed" &
slurmctld -D -i 2>>"$folder/logs/slurmctld.err" &
slurmd -D -N kaleidor-node 2>>"$folder/logs/slurmd.err" &
wait
)";

std::string shortHostName()
{
    // One byte is held back from gethostname, so the name stays null-terminated even when it is
    // cut short.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    std::string host = name;
    // "box.lan" becomes "box"; a name without a dot gives npos and is kept whole.
    return host.substr(0, host.find('.'));
}

} // namespace

SlurmTestCluster::SlurmTestCluster()
{
    problem = missingProgram(
        {"mungekey", "munged", "slurmctld", "slurmd", "sbatch", "sinfo", "squeue", "scontrol"});
    if (!problem.empty())
        return;
    const fs::path folder = scratch.path();
    // These must exist before the script runs: the shell opens its error logs in logs, and the
    // configuration points the daemons at the others.
    for (const char* sub : {"munge", "state", "spool", "logs"})
        scratch.makeDirectory(sub);
    // munged refuses a socket that others cannot reach, all the way down.
    fs::permissions(folder, fs::perms(0755));
    // Set explicitly because the mode a new directory gets depends on the umask.
    fs::permissions(folder / "munge", fs::perms(0755));
    const CommandResult key =
        runCommand({"mungekey", "--create", "--keyfile=" + (folder / "munge.key").string()});
    if (key.exitCode != 0) {
        problem = "mungekey failed: " + key.err;
        return;
    }
    const int controllerPort = freePort("127.0.0.1");
    // Nothing listens on the first port yet, so a second call may return the same number; the loop
    // draws again until the two differ.
    int nodePort = freePort("127.0.0.1");
    while (nodePort == controllerPort)
        nodePort = freePort("127.0.0.1");
    // Room for six pieces at once however few cores there are: slurmd takes the count given.
    const unsigned cores = std::max(6u, std::thread::hardware_concurrency());
    const std::string f = folder.string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any daemon reads it.
    std::ofstream(folder / "slurm.conf")
        << "ClusterName=kaleidortest\n"
        << "SlurmctldHost=" << shortHostName() << "(127.0.0.1)\n"
        << "SlurmUser=root\nSlurmdUser=root\n"
        << "SlurmctldPort=" << controllerPort << "\nSlurmdPort=" << nodePort << "\n"
        << "AuthType=auth/munge\nCredType=cred/munge\n"
        << "AuthInfo=socket=" << f << "/munge/munge.socket\n"
        << "StateSaveLocation=" << f << "/state\nSlurmdSpoolDir=" << f << "/spool\n"
        << "SlurmctldPidFile=" << f << "/slurmctld.pid\nSlurmdPidFile=" << f << "/slurmd.pid\n"
        << "SlurmctldLogFile=" << f << "/logs/slurmctld.log\n"
        << "SlurmdLogFile=" << f
        << "/logs/slurmd.log\n"
        // No cgroups and no accounting: the node needs nothing of the machine's own set-up.
        << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
        << "JobAcctGatherType=jobacct_gather/none\n"
        << "AccountingStorageType=accounting_storage/none\nJobCompType=jobcomp/none\n"
        << "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
        << "SchedulerParameters=batch_sched_delay=0\n"
        << "MpiDefault=none\nMailProg=/bin/true\nReturnToService=2\n"
        << "SlurmdParameters=config_overrides\n"
        << "NodeName=kaleidor-node NodeAddr=127.0.0.1 CPUs=" << cores << " State=UNKNOWN\n"
        << "PartitionName=test Nodes=kaleidor-node Default=YES MaxTime=INFINITE State=UP\n";

    std::string error;
    // Both the start and the wait report through error, so the one check below covers a script
    // that did not start and a node that never became idle.
    daemons = IsolatedScript::start(clusterScript, {f}, error);
    if (daemons)
        daemons->waitUntil(
            [&] {
                const CommandResult state =
                    runCommand({"env", environment(), "sinfo", "--noheader", "--format=%T"});
                // Compares the whole output: a state with a suffix, such as "idle*" for a node
                // that does not respond, keeps the wait going.
                return state.out == "idle\n";
            },
            startSeconds, error);
    if (!error.empty()) {
        problem = "the cluster did not start: " + error + "; sinfo says " +
                  runCommand({"env", environment(), "sinfo", "--noheader", "--format=%T"}).out;
        // The logs are copied into the message because the folder goes with the object.
        for (const char* log : {"slurmctld.log", "slurmd.log", "slurmctld.err", "slurmd.err"})
            problem += std::string("\n") + log + ":\n" + readFileText(folder / "logs" / log);
    }
}

std::string SlurmTestCluster::environment() const
{
    return "SLURM_CONF=" + (scratch / "slurm.conf").string();
}

std::map<int, std::string> SlurmTestCluster::jobField(const std::string& job,
                                                      const std::string& field) const
{
    const CommandResult shown =
        runCommand({"env", environment(), "scontrol", "show", "job", job, "--oneliner"});
    std::map<int, std::string> values;
    std::istringstream lines(shown.out);
    for (std::string line; std::getline(lines, line);) {
        // The space before the name keeps it from matching the tail of a longer one: "State" does
        // not match in " JobState=RUNNING". The value ends at the next space.
        std::smatch task, value;
        if (!std::regex_search(line, value, std::regex(" " + field + "=([^ ]*)")))
            continue;
        const bool inArray = std::regex_search(line, task, std::regex(" ArrayTaskId=([0-9]+)"));
        // For JobState, a line with " ArrayTaskId=3 JobState=RUNNING" stores "RUNNING" under 3; a
        // line without a task index goes under 0.
        values[inArray ? std::stoi(task[1]) : 0] = value[1];
    }
    return values;
}

// Looks only at squeue's output, not at its exit code, so a job the controller no longer knows
// counts as done. False when the daemons never started or the time runs out.
bool SlurmTestCluster::waitUntilDone(const std::string& job) const
{
    std::string error;
    return daemons &&
           daemons->waitUntil(
               [&] {
                   return runCommand({"env", environment(), "squeue", "--noheader", "--jobs", job})
                       .out.empty();
               },
               startSeconds, error);
}
