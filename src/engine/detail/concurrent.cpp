#include "engine/detail/concurrent.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"

namespace engine {
namespace {
// Below this a batch runs on one thread: starting threads costs more than
// a handful of files.
constexpr size_t kFilesPerExtraWorker = 32;
constexpr size_t kMostWorkers = 4;
}  // namespace

size_t WorkersFor(size_t files) {
    if (!plat::Fs().Concurrent()) return 1;
    const size_t cpus = std::max<size_t>(1, std::thread::hardware_concurrency());
    return std::max<size_t>(1, std::min({cpus, kMostWorkers, files / kFilesPerExtraWorker}));
}

void RunConcurrently(size_t count, size_t workers,
                     const std::function<void(size_t worker, size_t k)>& work) {
    workers = std::max<size_t>(1, std::min(workers, count));
    if (workers == 1) {
        for (size_t k = 0; k < count; ++k) work(0, k);
        return;
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first;
    std::mutex firstLock;
    auto run = [&](size_t worker) {
        try {
            for (size_t k; !failed && (k = next.fetch_add(1)) < count;) work(worker, k);
        } catch (...) {
            std::lock_guard<std::mutex> hold(firstLock);
            if (!first) first = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    try {
        for (size_t w = 1; w < workers; ++w)
            threads.emplace_back([&run, w] {
                // Ctrl+C reaches the pass's own thread, which asks for the
                // cancel; a helper only ever finishes the file in hand.
                plat::LeaveSignalsToOthers();
                run(w);
            });
    } catch (...) {
        // No thread (or no memory for one) to be had: those started and
        // this one do the work. Leaving here would end the process, with
        // threads still running.
    }
    run(0);
    for (std::thread& t : threads) t.join();
    if (first) std::rethrow_exception(first);
}

}  // namespace engine
