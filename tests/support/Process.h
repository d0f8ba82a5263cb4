// Runs a program and collects its exit status and output, for end-to-end tests.
#pragma once

#include <string>
#include <vector>

namespace nebulo::test {

struct ProcessResult {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs argv[0] (a path) with the arguments, in folder cwd when one is given.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd = {});

} // namespace nebulo::test
