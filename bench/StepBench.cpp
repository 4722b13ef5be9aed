// Scene::step on the benchmark balloons, and the mesh loader on the largest
// file. The step runs on one thread, as the programs run it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/BenchRegistry.h"
#include "io/MeshFile.h"
#include "model/BenchScenes.h"
#include "sim/Scene.h"

namespace {

// Single-precision operations of each element's formulas (sim/Physics.h),
// a square root or a division counted as one, comparisons and selects not.
/// A spring: B - A (3), its length (6), the unit direction (4), the
/// extension and magnitude (5), the force (3) and its negation for end B (3).
constexpr double kSpringFlops = 24;
/// A face: two edges (6), their cross product (9), its length (6), the area
/// (1), the unit normal (4), the centroid (9), the share of the volume (2);
/// then the pressure: outside (3), the share per corner (3), the force (3);
/// and its term of the volume sum (1).
constexpr double kFaceFlops = 47;
/// A node: gravity (5), the bounce (1), the integration (25); and three
/// additions per spring end and face corner that act on it.
constexpr double kNodeFlops = 31;
constexpr double kSlotFlops = 3;

/// `threads` 1: the step on the calling thread, timed in CPU time. More: on
/// that many threads where the body is large enough to gain from them (see
/// Scene::kThreadedNodes), timed in wall-clock time.
void stepScene(benchmark::State& state, const BenchBody* body, int threads) {
    WarmScene& warm = warmScene(*body);
    Scene& scene = warm.scene();
    scene.setThreads(threads);
    warm.restore();
    if (!sceneFinite(scene)) {
        state.SkipWithError("the warmed-up state is not finite");
        return;
    }
    int inWindow = 0;
    long long ballSteps = 0;
    for (auto _ : state) {
        if (inWindow == kWindowSteps) {
            state.PauseTiming();
            if (!sceneFinite(scene)) state.SkipWithError("the state became non-finite while stepping");
            warm.restore();
            inWindow = 0;
            state.ResumeTiming();
        }
        scene.step();
        ++inWindow;
        ballSteps += scene.ballCount();
    }
    if (!sceneFinite(scene)) state.SkipWithError("the state became non-finite while stepping");
    state.counters["nodes"] = scene.nodeCount();
    const double nodes = scene.nodeCount(), springs = scene.springCount(), faces = scene.triangleCount();
    const double flops =
        kSpringFlops * springs + kFaceFlops * faces + kNodeFlops * nodes + kSlotFlops * (2 * springs + 3 * faces);
    const Scene::StepBytes bytes = scene.stepBytes();
    state.counters["flops_per_node"] = flops / nodes;
    state.counters["bytes_per_node"] = (bytes.read + bytes.written) / nodes;
    state.counters["balls"] = static_cast<double>(ballSteps) / static_cast<double>(state.iterations());
    // Nanoseconds per node and step: the inverse of a rate in nodes per nanosecond.
    state.counters["ns_per_node"] = benchmark::Counter(
        scene.nodeCount() * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The loader: open, read, tokenize, build and validate.
void loadMeshFileBench(benchmark::State& state, const BenchBody* body) {
    const std::string file = benchMeshFile(*body);
    const std::size_t bytes = readFile(file).size();
    bool ok = true;
    int nodes = 0;
    for (auto _ : state) {
        const MeshParse mesh = ::loadMeshFile(file);
        ok = mesh.body && ok;
        nodes = mesh.body ? mesh.body->nodeCount() : 0;
    }
    if (!ok || nodes != body->nodes) state.SkipWithError("the mesh did not load");
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["nodes"] = body->nodes;
}

/// The parser: the same without the file read, to show what limits the loader.
void parseMeshBench(benchmark::State& state, const BenchBody* body) {
    const std::string file = benchMeshFile(*body);
    const std::string text = readFile(file);
    bool ok = true;
    int nodes = 0;
    for (auto _ : state) {
        const MeshParse mesh = parseMesh(text, file);
        ok = mesh.body && ok;
        nodes = mesh.body ? mesh.body->nodeCount() : 0;
    }
    if (!ok || nodes != body->nodes) state.SkipWithError("the mesh did not load");
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
    state.counters["nodes"] = body->nodes;
}

/// Reading the file alone into memory, as the loader does.
void readMeshFileBench(benchmark::State& state, const BenchBody* body) {
    const std::string file = benchMeshFile(*body);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(file.c_str(), "rb");
        std::string text;
        char chunk[1 << 16];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
        std::fclose(f);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

}  // namespace

void registerStepBenchmarks(const BenchOptions& options) {
    for (const BenchBody& body : benchBodies()) {
        if (body.nodes > options.maxNodes) continue;
        const std::string n = std::to_string(body.nodes);
        benchmark::RegisterBenchmark(("step/" + n).c_str(), stepScene, &body, 1)->Unit(benchmark::kMicrosecond);
        if (options.threads > 1)
            benchmark::RegisterBenchmark(("step_threads/" + n).c_str(), stepScene, &body, options.threads)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
    }
    const BenchBody* largest = nullptr;
    for (const BenchBody& body : benchBodies())
        if (body.nodes <= options.maxNodes) largest = &body;
    if (!largest) return;
    const std::string n = std::to_string(largest->nodes);
    benchmark::RegisterBenchmark(("load/file/" + n).c_str(), loadMeshFileBench, largest)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("load/text/" + n).c_str(), parseMeshBench, largest)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("load/read/" + n).c_str(), readMeshFileBench, largest)->Unit(benchmark::kMillisecond);
}
