#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

/// Threads that run the parts of one phase of a step together: `run` hands
/// part k of `threads()` to thread k (part 0 to the calling thread) and
/// returns once every part is done. Between phases the workers spin a
/// little, then sleep, so a step's phases follow each other quickly and an
/// idle pool costs nothing.
class WorkerPool {
public:
    /// `threads` in all, counting the caller; 1 means no extra thread.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return threads_; }

    /// Runs work(context, part) for every part and waits for all of them.
    void run(void (*work)(void* context, int part), void* context);

    /// Waits until `flag` holds `value` (set by another thread of the same
    /// phase, which then notifies): spins a little, then sleeps.
    static void waitFor(const std::atomic<unsigned>& flag, unsigned value);

    /// The threads this machine can run at once (at least 1); 1 where the
    /// build has no threads (the web page).
    static int hardwareThreads();

private:
    void workerLoop(int part);

    int threads_;
    std::vector<std::thread> workers_;
    void (*work_)(void*, int) = nullptr;
    void* context_ = nullptr;
    std::atomic<unsigned> generation_{0};
    std::atomic<unsigned> pending_{0};
    std::atomic<bool> stopping_{false};
};
