#pragma once

#include <string>

// The file this process's program runs from, for starting it again: /proc/self/exe read
// through, so the new process bears the program's own name in ps, top and /proc/PID/comm
// rather than "exe". /proc/self/exe itself when the file is gone or was replaced since the start
// (an upgrade meanwhile), since only that still leads to this same program.
std::string ownProgramPath();
