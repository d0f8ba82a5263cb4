// Work on a large picture shared by every core: each thread a band of rows of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace nebulo {

// Runs work(first, last) on bands of rows 0 .. rows - 1 (last exclusive), one band for each core
// (at most 8) where the work (I: size, in pixels or their like) is at least 2^20, else one.
template <typename Work> void InBands(std::int32_t rows, std::int64_t size, Work work)
{
    const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    const auto bands = static_cast<std::int32_t>(
        size >= (std::int64_t{1} << 20) && rows > 1 ? std::min<unsigned>(cores, static_cast<unsigned>(rows)) : 1u);
    std::vector<std::thread> helpers;
    for (std::int32_t band = 1; band < bands; ++band)
        helpers.emplace_back(work, rows * band / bands, rows * (band + 1) / bands);
    work(0, rows / bands);
    for (auto& helper : helpers) helper.join();
}

} // namespace nebulo
