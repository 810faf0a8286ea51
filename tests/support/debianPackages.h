#pragma once
// The Debian package of each program the tests start from the machine, so that a machine
// missing one fails the test that needs it with one line naming what to install, never a skip.
#include <initializer_list>
#include <string>

// " (Debian's PACKAGE package; scripts/install-deps.sh installs it)", or "" for a program
// the list does not know.
std::string whereToGet(const std::string& program);

// "" when each program is on PATH or in /usr/sbin or /sbin; otherwise one line naming the first
// one missing and its package.
std::string missingProgram(std::initializer_list<const char*> programs);
