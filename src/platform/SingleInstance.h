#pragma once

// The newest launch wins: other running processes of this user whose executable is ours are
// asked to terminate (SIGTERM) and killed (SIGKILL) when still running 0.5 s later. They are
// found through /proc/<pid>/exe, never by name and never from a pid file.

#include <string>
#include <sys/types.h>
#include <vector>

// This process's executable, as /proc/self/exe names it.
std::string ownExecutablePath();

// Processes of this user other than this one whose executable is exePath (also when that
// file has been replaced or removed since they started).
std::vector<pid_t> otherInstancesOf(const std::string& exePath);

// One after the other: SIGTERM, then SIGKILL when the process is still running after
// graceMs (it is checked again to be the same executable first).
void endInstances(const std::vector<pid_t>& pids, const std::string& exePath, int graceMs = 500);

// Both steps for this process's executable.
void endOtherInstances();
