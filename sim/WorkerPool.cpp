/*
 * Runs one function, split into parts, across a fixed set of threads. run publishes the work by
 * bumping a generation counter; each worker sees the change, runs its part and decrements a
 * pending count, while the caller runs part 0 and waits for pending to reach zero. Every wait
 * spins with a pause hint before blocking on the atomic. Builds without threads run everything
 * inline on one thread.
 */
#include "sim/WorkerPool.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

/// Polls before a thread sleeps: long enough to bridge the gap between two
/// phases of a step (a few microseconds), short enough not to hold a core
/// that another thread needs, when there are more threads than cores.
constexpr int kSpinsBeforeSleep = 2000;

void spinPause() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kHaveThreads = false;
#else
constexpr bool kHaveThreads = true;
#endif

}  // namespace

// Workers take parts 1 to threads_ - 1; part 0 always belongs to the caller.
WorkerPool::WorkerPool(int threads) : threads_(kHaveThreads && threads > 1 ? threads : 1) {
    for (int part = 1; part < threads_; ++part) workers_.emplace_back([this, part] { workerLoop(part); });
}

WorkerPool::~WorkerPool() {
    stopping_.store(true);
    // Bumping the generation wakes sleeping workers, which then see stopping_ and return before
    // the join.
    generation_.fetch_add(1);
    generation_.notify_all();
    for (std::thread& t : workers_) t.join();
}

int WorkerPool::hardwareThreads() {
    if (!kHaveThreads) return 1;
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

void WorkerPool::waitFor(const std::atomic<unsigned>& flag, unsigned value) {
    unsigned seen = flag.load(std::memory_order_acquire);
    for (int spin = 0; seen != value && spin < kSpinsBeforeSleep; ++spin) {
        spinPause();
        seen = flag.load(std::memory_order_acquire);
    }
    while (seen != value) {
        flag.wait(seen, std::memory_order_acquire);
        seen = flag.load(std::memory_order_acquire);
    }
}

void WorkerPool::run(void (*work)(void*, int), void* context) {
    if (threads_ == 1) {
        work(context, 0);
        return;
    }
    work_ = work;
    context_ = context;
    // The count is set before the release increment publishes it, so no worker can decrement it
    // before the reset.
    pending_.store(unsigned(threads_ - 1), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);  // publishes the work
    generation_.notify_all();
    work(context, 0);
    waitFor(pending_, 0);
}

void WorkerPool::workerLoop(int part) {
    unsigned seen = 0;
    for (;;) {
        unsigned now = generation_.load(std::memory_order_acquire);
        for (int spin = 0; now == seen && spin < kSpinsBeforeSleep; ++spin) {
            spinPause();
            now = generation_.load(std::memory_order_acquire);
        }
        while (now == seen) {
            generation_.wait(seen, std::memory_order_acquire);
            now = generation_.load(std::memory_order_acquire);
        }
        seen = now;
        if (stopping_.load()) return;
        work_(context_, part);
        // Only the worker that brings the count to zero notifies, waking the caller in waitFor.
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
    }
}
