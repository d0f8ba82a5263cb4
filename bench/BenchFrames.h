// Benchmark frames, written once per run into a temporary folder that is removed at exit.
#pragma once

#include <cstdint>
#include <string>

namespace nebulo::bench {

struct BenchFrame {
    std::string name; // e.g. "8192x5464_int16"
    std::string path;
};

// Writes (once) and gives the frame of that size and BITPIX. Frames of BITPIX -32 have a sky
// around zero, so that they hold negative values and need a second pass.
BenchFrame Frame(int width, int height, int bitpix);

// Reads the whole file into a new buffer and sums its bytes: the floor any reader stands on.
std::uint64_t ReadAndSum(const std::string& path);

} // namespace nebulo::bench
