// Spreading the per-file work of a batch over a few threads.
#pragma once

#include <cstddef>
#include <functional>

namespace engine {

// How many threads a batch of `files` may use: one when the file system
// cannot take calls from several threads, or when the batch is too small
// to gain from more; otherwise up to the processors there are, at most 4.
size_t WorkersFor(size_t files);

// Calls `work(worker, k)` once for every k below `count`, on `workers`
// threads: the calling one (worker 0) and workers - 1 started for it.
// Each thread takes the next k as it gets free, so the order of the calls
// is not fixed, but a given worker's calls never overlap. Returns once all
// are done, or, when one threw, once every thread stopped: a thread takes
// no new k after a throw was caught, and the first exception is thrown
// again here.
void RunConcurrently(size_t count, size_t workers,
                     const std::function<void(size_t worker, size_t k)>& work);

}  // namespace engine
