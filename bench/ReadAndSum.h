// The floor any reader stands on: the file's bytes read into a new buffer and summed.
#pragma once

#include <cstdint>
#include <string>

namespace nebulo::bench {

// Reads the whole file with read() into a new buffer of its size and sums its bytes (the sum
// keeps the compiler from dropping the read). Raises std::runtime_error when the file cannot
// be opened or read to its end.
std::uint64_t ReadAndSum(const std::string& path);

} // namespace nebulo::bench
