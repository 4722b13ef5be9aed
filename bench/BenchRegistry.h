#pragma once

#include <string>

/// What the command line of wobble_bench selects.
struct BenchOptions {
    int maxNodes = 1 << 30;  ///< bodies above this node count are left out
    bool bullet = true;      ///< the peer benchmark
    bool draw = true;        ///< the GL benchmarks (need an X display)
    int threads = 1;         ///< threads of the step_threads benchmarks (1: none)
};

void registerStepBenchmarks(const BenchOptions& options);
void registerBulletBenchmarks(const BenchOptions& options);
/// Registers nothing (and says so) when no X display can be opened.
void registerDrawBenchmarks(const BenchOptions& options);
