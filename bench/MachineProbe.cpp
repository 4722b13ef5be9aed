// The machine's limits, measured: the peak rate of single-precision adds and
// multiplies (the step's arithmetic, with no fused multiply-add) and the
// memory bandwidth of a streaming triad, on one thread and on every core.
// The summary puts the step's figures against them (the roofline).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

#include "bench/BenchRegistry.h"
#include "bench/MachineProbeKernels.h"

namespace {

/// Runs `work(part)` on `threads` threads at once and waits for them.
template <class F>
void onThreads(int threads, F&& work) {
    std::vector<std::thread> others;
    for (int t = 1; t < threads; ++t) others.emplace_back([&work, t] { work(t); });
    work(0);
    for (std::thread& t : others) t.join();
}

/// Iterations of the arithmetic probe per call: long enough to hide the
/// threads' start, short enough for many calls per benchmark.
constexpr long kFlopRounds = 2'000'000;

void peakFlops(benchmark::State& state, int threads) {
    double flops = 0.0;
    for (auto _ : state) {
        std::vector<double> done(static_cast<std::size_t>(threads));
        onThreads(threads, [&](int t) { done[t] = addMultiplyProbe(kFlopRounds); });
        for (double d : done) flops += d;
    }
    state.counters["gflops"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsRate);
    state.counters["lanes"] = probeLanes();
}

/// The triad's three arrays together, in bytes: one that fits a core's L2
/// cache, one the shared L3 holds, one far beyond every cache.
constexpr double kTriadFootprints[] = {768.0 * 1024, 12.0 * 1024 * 1024, 192.0 * 1024 * 1024};

void bandwidth(benchmark::State& state, int threads, double footprint) {
    const std::size_t n = static_cast<std::size_t>(footprint / (3 * sizeof(float)));
    std::vector<float> a(n, 1.0f), b(n, 2.0f), c(n, 3.0f);
    double bytes = 0.0;
    for (auto _ : state) {
        onThreads(threads, [&](int t) {
            const std::size_t first = n * t / threads, last = n * (t + 1) / threads;
            triad(a.data() + first, b.data() + first, c.data() + first, last - first, 0.5f);
        });
        // Two arrays read, one written (its lines are read first).
        bytes += 4.0 * sizeof(float) * static_cast<double>(n);
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["gbytes_per_s"] = benchmark::Counter(bytes * 1e-9, benchmark::Counter::kIsRate);
    state.counters["footprint"] = footprint;
}

}  // namespace

void registerMachineProbes(const BenchOptions& options) {
    for (int threads : {1, options.threads}) {
        const std::string n = std::to_string(threads);
        benchmark::RegisterBenchmark(("machine/flops/" + n).c_str(), peakFlops, threads)->UseRealTime();
        for (double footprint : kTriadFootprints)
            benchmark::RegisterBenchmark(
                ("machine/bandwidth/" + std::to_string(static_cast<long>(footprint / 1024)) + "k/" + n).c_str(),
                bandwidth, threads, footprint)
                ->UseRealTime();
        if (options.threads == 1) break;
    }
}
