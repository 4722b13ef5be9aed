// Worlds of several bodies: N balloons of 2,562 nodes standing apart, and
// the same balloons side by side under a press that squeezes them into
// each other and into itself, on one thread and on every core. Contacts are
// found through a grid of cells, so the time per node should stay about
// the same as N grows, apart or touching; under the programs' rules and
// under the continuous contacts, which should cost at most half as much
// again.
//
//   wobble_world_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "model/MeshGenerator.h"
#include "playground/Scenes.h"
#include "sim/SceneVariant.h"
#include "sim/World.h"

namespace {

/// A balloon of level 4 (2,562 nodes), written once beside the scenes.
std::string balloonFolder() {
    static const std::string folder = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "wobble-world-bench";
        std::filesystem::create_directories(dir);
        BodyMesh mesh;
        makeShape("balloon", 4, mesh);
        std::ofstream(dir / "balloon4.mesh") << writeMeshText(mesh);
        return dir.string();
    }();
    return folder;
}

/// The scene text: `count` balloons in rows of four, `spacing` apart; with
/// `pressed`, a plate comes down on them and stops where it squeezes each
/// against its neighbours (the balloon is 3 wide and 3.2 tall).
std::string sceneText(int count, double spacing, bool pressed, bool continuous) {
    std::string text = std::string("[world]\nfriction = 0.3\n") + (continuous ? "contacts = \"continuous\"\n" : "");
    const int columns = std::min(count, 4);
    for (int i = 0; i < count; ++i) {
        const double x = (i % 4 - (columns - 1) / 2.0) * spacing;
        const double z = (i / 4) * spacing;
        char body[160];
        std::snprintf(body, sizeof body, "[[body]]\nmesh = \"balloon4.mesh\"\nat = [%.3f, 0.0, %.3f]\n", x, z);
        text += body;
    }
    if (pressed) {
        char plate[240];
        std::snprintf(plate, sizeof plate,
                      "[[obstacle]]\nshape = \"box\"\ncenter = [0.0, 3.6, %.3f]\nsize = [%.3f, 0.4, %.3f]\n"
                      "velocity = [0.0, -1.0, 0.0]\nstop = 1.2\n",
                      (count > 4 ? spacing / 2 : 0.0), columns * spacing + 2.0, (count > 4 ? 2 : 1) * spacing + 2.0);
        text += plate;
    }
    text += "[[ball]]\nat = [-30.0, 0.6, -30.0]\n";  // the rain's first ball, out of the way
    return text;
}

/// Steps `count` balloons, `touching` or apart, on `threads` threads (0:
/// every core), under the programs' rules (contacts 0) or the continuous
/// contacts (1), after a warm-up that brings the press down.
void world(benchmark::State& state, bool touching) {
    const int count = static_cast<int>(state.range(0));
    const int threads = state.range(1) ? static_cast<int>(state.range(1)) : int(std::thread::hardware_concurrency());
    playground::LoadedScene scene;
    std::string error;
    // Touching: 3.05 apart, just clear of each other as built (a body
    // started inside another is thrown out of it); the press does the rest.
    const std::string text = sceneText(count, touching ? 3.05 : 6.0, touching, state.range(2) == 1);
    if (!playground::loadSceneText(text, balloonFolder() + "/bench.toml", scene, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto w = std::make_unique<World>(kJellonaVariant, Body());
    playground::startScene(*w, scene);
    w->setThreads(threads, 0);
    for (int i = 0; i < 200; ++i) w->step();  // the press comes down and stops
    for (auto _ : state) w->step();
    bool finite = true;
    for (const Node& n : w->nodes()) finite = finite && std::isfinite(n.position.y);
    if (!finite) state.SkipWithError("the state became non-finite");
    state.counters["nodes"] = w->nodeCount();
}

void apart(benchmark::State& state) { world(state, false); }
void touching(benchmark::State& state) { world(state, true); }

void counts(benchmark::internal::Benchmark* b) {
    for (const int contacts : {0, 1})
        for (const int threads : {1, 0})
            for (const int count : {1, 2, 4, 8}) b->Args({count, threads, contacts});
    b->ArgNames({"balloons", "threads", "contacts"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(apart)->Apply(counts);
BENCHMARK(touching)->Apply(counts);

}  // namespace

BENCHMARK_MAIN();
