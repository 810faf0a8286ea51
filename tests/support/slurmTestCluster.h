#pragma once
// A Slurm cluster of one node on this machine, from Debian's slurm-wlm and munge: munged,
// slurmctld and slurmd in namespaces of their own, on free loopback ports, with no cgroups and
// no accounting, and their configuration, state and logs in a folder of their own. Needs root.
// The daemons, and every job they run, end with the object, and their folder is removed.
#include "support/isolatedScript.h"
#include "support/scratchFiles.h"

#include <map>
#include <optional>
#include <string>

class SlurmTestCluster
{
public:
    // Starts the daemons and returns once the node is idle, ready for jobs.
    SlurmTestCluster();

    bool started() const { return problem.empty(); }
    const std::string& whyNotStarted() const { return problem; }

    // "SLURM_CONF=...": what the cluster's commands (sbatch, scontrol...) need to find it.
    std::string environment() const;
    // A field of a job as scontrol shows it (JobState, CPUs/Task...): by task for an array job,
    // keyed by its index, and under key 0 otherwise. Empty when there is no such job.
    std::map<int, std::string> jobField(const std::string& job, const std::string& field) const;
    // Whether the job has left the queue (no task pending or running), waiting a bounded time.
    bool waitUntilDone(const std::string& job) const;

private:
    ScratchDirectory scratch;
    std::optional<IsolatedScript> daemons;
    std::string problem;
};
