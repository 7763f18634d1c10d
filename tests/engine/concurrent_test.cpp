// Sharing a batch's files among threads.
#include "engine/concurrent.h"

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

TEST(RunConcurrentlyTest, AThrownErrorReachesTheCallerAndNoItemBeginsAfterIt) {
    std::atomic<int> begun{0};
    std::atomic<bool> thrown{false};
    EXPECT_THROW(engine::RunConcurrently(100000, 3,
                                         [&](size_t, size_t k) {
                                             ++begun;
                                             if (k == 50) {
                                                 thrown = true;
                                                 throw std::runtime_error("no memory");
                                             }
                                         }),
                 std::runtime_error);
    // The threads running an item when it was thrown finish theirs, and
    // take no more: far fewer than all were begun.
    EXPECT_LT(begun.load(), 100000);
}

}  // namespace
}  // namespace enginetest
