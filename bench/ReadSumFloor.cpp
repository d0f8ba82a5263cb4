// nebulo-bench-floor FILE: reads the whole file into a new buffer, sums its bytes and prints the
// sum. No reader of a file can be faster than this, so bench/compare measures Nebulo against it.
#include "bench/ReadAndSum.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: nebulo-bench-floor FILE\n");
        return 2;
    }
    try {
        std::printf("%llu\n", static_cast<unsigned long long>(nebulo::bench::ReadAndSum(argv[1])));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nebulo-bench-floor: %s\n", error.what());
        return 1;
    }
    return 0;
}
