// Work spread over a few threads: the caller's and threads - 1 more, each taking the next item
// as it finishes one. The items must not depend on each other; whatever they write goes to their
// own places, so the results do not depend on the number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace nebulo {

// The threads a routine may use when the caller leaves it open (I: 0 or less): one per core, at
// most 8; else threads itself, at most 64.
inline std::int32_t ThreadsToUse(std::int32_t threads)
{
    if (threads > 0) return std::min(threads, 64);
    return static_cast<std::int32_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// Calls work(worker, item) for item = 0 .. count - 1 on at most threads threads (worker: 0 ..
// threads - 1, the thread's number, for scratch of its own). An exception from any item is thrown
// again here once every thread has stopped (the items not yet started are dropped).
template <class Work>
void ParallelFor(std::int32_t threads, std::size_t count, Work&& work)
{
    const auto used = static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), count));
    if (used <= 1) {
        for (std::size_t k = 0; k < count; ++k) work(0, k);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto run = [&](std::int32_t worker) {
        try {
            for (std::size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) work(worker, k);
        } catch (...) {
            next.store(count);
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> others;
    others.reserve(static_cast<std::size_t>(used - 1));
    try {
        for (std::int32_t t = 1; t < used; ++t) others.emplace_back(run, t);
    } catch (...) {
        // No more threads to be had: the ones started and the caller do the work.
    }
    run(0);
    for (auto& t : others) t.join();
    if (failure) std::rethrow_exception(failure);
}

} // namespace nebulo
