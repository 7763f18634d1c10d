// Sharing a batch's files among threads.
#include "engine/detail/concurrent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace enginetest {
namespace {

TEST(RunConcurrentlyTest, EveryItemRunsOnceAndAWorkerNeverRunsTwoAtOnce) {
    for (const size_t workers : {size_t(1), size_t(2), size_t(4), size_t(9)}) {
        const size_t count = 2000;
        std::vector<std::atomic<int>> runs(count);
        auto busy = std::make_unique<std::atomic<int>[]>(workers);
        std::atomic<bool> overlapped{false}, outOfRange{false};
        engine::RunConcurrently(count, workers, [&](size_t worker, size_t k) {
            if (worker >= workers) {
                outOfRange = true;
                return;
            }
            if (busy[worker].fetch_add(1) != 0) overlapped = true;
            runs[k].fetch_add(1);
            std::this_thread::yield();
            busy[worker].fetch_sub(1);
        });
        EXPECT_FALSE(outOfRange) << workers;
        EXPECT_FALSE(overlapped) << workers;
        for (size_t k = 0; k < count; ++k) ASSERT_EQ(1, runs[k].load()) << k << " of " << workers;
    }
    // Nothing to do: no call at all.
    engine::RunConcurrently(0, 4, [](size_t, size_t) { FAIL(); });
}

TEST(RunConcurrentlyTest, AThrownErrorReachesTheCallerOnceEveryThreadStopped) {
    // How soon the other threads stop taking items depends on how long the
    // throw takes to unwind (milliseconds under Wine): only that no item
    // runs twice and that the caller gets the error after all threads
    // ended is certain.
    for (const size_t workers : {size_t(1), size_t(3)}) {
        const size_t count = 5000;
        std::vector<std::atomic<int>> runs(count);
        std::atomic<int> running{0};
        EXPECT_THROW(engine::RunConcurrently(count, workers,
                                             [&](size_t, size_t k) {
                                                 ++running;
                                                 runs[k].fetch_add(1);
                                                 --running;
                                                 if (k == 50) throw std::runtime_error("no memory");
                                             }),
                     std::runtime_error);
        EXPECT_EQ(0, running.load()) << workers;
        for (size_t k = 0; k < count; ++k) ASSERT_LE(runs[k].load(), 1) << k;
        EXPECT_EQ(1, runs[50].load());
        // One thread: nothing after the failing item.
        if (workers == 1) {
            EXPECT_EQ(0, runs[51].load());
        }
    }
}

}  // namespace
}  // namespace enginetest
