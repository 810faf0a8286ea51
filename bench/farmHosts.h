#pragma once

#include <string>
#include <vector>

// The simulated hosts of a render farm on this machine: disjoint sets of a third of the cores
// this process may run on, each named as taskset takes it ("0,1,2,3,4").
constexpr int simulatedHosts = 3;
std::vector<std::string> hostCpuSets(int hosts);

// One run of the program on a host's cores, with --quiet and the tree's assets; its wall time,
// or a negative one, with a line on standard error, when it failed.
double runOnHost(const std::string& cpus, std::vector<std::string> arguments);

// The arguments of `kaleidor --capture PATH --piece K/N` at a size, as a scheduler runs them.
std::vector<std::string> pieceArguments(const std::string& path, const std::string& size, int k,
                                        int count);

// When pieces of these wall times end, handed out in order to `hosts` hosts, each taking the
// next piece as soon as it frees up, as GNU parallel and an array job do.
double handedOutWall(const std::vector<double>& pieces, int hosts);

// "32.8, 33.8, 34.8": each piece's wall time, in seconds.
std::string pieceTimes(const std::vector<double>& pieces);
double slowestAgainstMean(const std::vector<double>& pieces);
