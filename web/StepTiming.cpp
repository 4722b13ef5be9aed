// Times Scene::step on the step benchmark's bodies (bench/BenchScenes.h):
// the same warmed-up scenes, stepped in windows of 200 steps from the same
// state, wall time per node and step, the median of three runs. Built twice
// from this one file: as WebAssembly for bench.html in the browser, and
// natively (tests/web) for the figures to compare with.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/BenchScenes.h"
#include "sim/Scene.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#else
#include <chrono>
#endif

namespace {

/// Runs per figure; the median is kept.
constexpr int kRepetitions = 3;

double nowSeconds() {
#ifdef __EMSCRIPTEN__
    return emscripten_get_now() / 1000.0;
#else
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

/// One run: whole windows until `minSeconds` have passed; ns per node and
/// step, or -1 when the state is not finite.
double timeOnce(const BenchBody& body, double minSeconds) {
    WarmScene& warm = warmScene(body);
    Scene& scene = warm.scene();
    long long steps = 0;
    const double start = nowSeconds();
    double elapsed = 0.0;
    do {
        warm.restore();
        for (int i = 0; i < kWindowSteps; ++i) scene.step();
        steps += kWindowSteps;
        elapsed = nowSeconds() - start;
    } while (elapsed < minSeconds);
    if (!sceneFinite(scene)) return -1.0;
    return elapsed * 1e9 / (double(steps) * scene.nodeCount());
}

}  // namespace

/// The median ns per node and step of the benchmark body of `nodes` nodes,
/// each run at least `minSeconds` long; -1 for an unknown body or a
/// non-finite state.
extern "C" double wobble_time_step(int nodes, double minSeconds) {
    const BenchBody* body = findBenchBody(nodes);
    if (!body) return -1.0;
    std::vector<double> runs;
    for (int r = 0; r < kRepetitions; ++r) runs.push_back(timeOnce(*body, minSeconds));
    if (*std::min_element(runs.begin(), runs.end()) < 0.0) return -1.0;
    std::sort(runs.begin(), runs.end());
    return runs[kRepetitions / 2];
}

#ifdef __EMSCRIPTEN__
/// The loops the step uses here, for the bench page's table.
extern "C" EMSCRIPTEN_KEEPALIVE const char* wobble_step_kernels() { return stepKernels().name; }
extern "C" EMSCRIPTEN_KEEPALIVE double wobble_bench_step(int nodes, double minSeconds) {
    return wobble_time_step(nodes, minSeconds);
}
#else
/// Natively: wobble_web_step_timing [--max-nodes N] [--seconds S] [--kernels 4|8|auto]
int main(int argc, char** argv) {
    int maxNodes = 10242;
    double seconds = 0.5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--max-nodes") == 0) maxNodes = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--kernels") == 0 && !selectStepKernels(argv[i + 1])) {
            std::fprintf(stderr, "no step loops '%s' here\n", argv[i + 1]);
            return 2;
        }
    }
    std::printf("nodes,ns_per_node,kernels\n");
    for (const BenchBody& body : benchBodies()) {
        if (body.nodes > maxNodes) continue;
        std::printf("%d,%.2f,%s\n", body.nodes, wobble_time_step(body.nodes, seconds), stepKernels().name);
        std::fflush(stdout);
    }
    return 0;
}
#endif
