// Work spread over threads: every item done once, each on one worker's scratch, whatever the
// number of threads; an item's exception reaches the caller once every thread has stopped.
#include "imaging/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace nebulo {
namespace {

TEST(ParallelFor, EveryItemOnceOnItsWorkersScratch)
{
    for (const std::int32_t threads : {1, 2, 3, 7}) {
        SCOPED_TRACE(threads);
        constexpr std::size_t kItems = 1000;
        std::vector<std::atomic<int>> done(kItems);
        std::vector<std::vector<std::size_t>> byWorker(static_cast<std::size_t>(threads));
        ParallelFor(threads, kItems, [&](std::int32_t worker, std::size_t item) {
            ASSERT_GE(worker, 0);
            ASSERT_LT(worker, threads);
            byWorker[static_cast<std::size_t>(worker)].push_back(item); // a worker's own: no lock
            ++done[item];
        });
        for (std::size_t k = 0; k < kItems; ++k) EXPECT_EQ(done[k].load(), 1) << k;
        std::size_t total = 0;
        for (const auto& items : byWorker) total += items.size();
        EXPECT_EQ(total, kItems);
    }
    // Fewer items than threads, and none.
    std::atomic<int> calls{0};
    ParallelFor(8, 3, [&](std::int32_t worker, std::size_t) {
        EXPECT_LT(worker, 3);
        ++calls;
    });
    EXPECT_EQ(calls.load(), 3);
    ParallelFor(4, 0, [&](std::int32_t, std::size_t) { ++calls; });
    EXPECT_EQ(calls.load(), 3);
}

TEST(ParallelFor, AnItemsExceptionReachesTheCaller)
{
    for (const std::int32_t threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        std::atomic<int> started{0};
        EXPECT_THROW(ParallelFor(threads, 10000,
                                 [&](std::int32_t, std::size_t item) {
                                     ++started;
                                     if (item == 37) throw std::runtime_error("item 37");
                                 }),
                     std::runtime_error);
        // The items after the failure are dropped (a few already running may finish).
        EXPECT_LT(started.load(), 10000);
    }
}

TEST(ParallelFor, ThreadsToUse)
{
    EXPECT_EQ(ThreadsToUse(1), 1);
    EXPECT_EQ(ThreadsToUse(5), 5);
    EXPECT_EQ(ThreadsToUse(1000), 64);
    EXPECT_GE(ThreadsToUse(0), 1);
    EXPECT_LE(ThreadsToUse(0), 8);
    EXPECT_EQ(ThreadsToUse(-3), ThreadsToUse(0));
}

} // namespace
} // namespace nebulo
