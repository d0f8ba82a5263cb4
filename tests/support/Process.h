// Runs a program and collects its exit status and output, for end-to-end tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nebulo::test {

struct ProcessResult {
    int status = -1; // exit status, or -1 when it did not exit normally
    int signal = 0;  // the signal that ended it, 0 when it exited
    bool timedOut = false; // killed when its time was up
    std::string out;
    std::string err;
};

// Limits for the program run: wall-clock seconds (then it is killed), bytes of address space
// (setrlimit in the child); 0: none.
struct ProcessLimits {
    double seconds = 0;
    std::uint64_t memoryBytes = 0;
};

// Runs argv[0] (a path) with the arguments, in folder cwd when one is given.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd = {}, const ProcessLimits& limits = {});

} // namespace nebulo::test
