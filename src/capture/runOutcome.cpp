/*
 * Puts the closing line of an unsuccessful run on standard error and returns its exit code:
 * SIGINT, 2, gives 130.
 */
#include "capture/runOutcome.h"

#include <csignal>
#include <iostream>

int reportFailure(const std::string& line)
{
    std::cerr << "kaleidor: " << line << std::endl;
    return 1;
}

int reportInterrupted(int signal)
{
    std::cerr << "kaleidor: interrupted by " << (signal == SIGINT ? "SIGINT" : "SIGTERM")
              << "; nothing was written" << std::endl;
    return 128 + signal;
}
