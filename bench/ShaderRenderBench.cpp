// wobble_shader_render_bench: one frame of the shader renderer drawing a
// generated balloon at the programs' window size in an offscreen OpenGL 3.3
// core context (Mesa, EGL, no display), timed on the wall clock up to
// glFinish. The argument is the balloon's icosphere level: 2 gives 162
// nodes, 5 gives 10242, 6 gives 40962 (the sizes of the old drawing's
// draw benchmark, bench/DrawBench.cpp).

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <iostream>
#include <set>
#include <utility>

#include "model/MeshGenerator.h"
#include "render/Gl.h"
#include "render/OffscreenCore.h"
#include "render/Renderer.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

/// A balloon as the renderer takes it: positions, outward normals from the
/// centre, triangles clockwise seen from outside, every edge as a spring.
struct BenchBody {
    std::vector<float> positions, normals;
    std::vector<std::uint32_t> triangles, springs;

    explicit BenchBody(int level) {
        const BodyMesh mesh = makeBalloon(level);
        for (const auto& n : mesh.nodes) {
            const double length = std::sqrt(n[0] * n[0] + (n[1] - 1.5) * (n[1] - 1.5) + n[2] * n[2]);
            positions.insert(positions.end(), {float(n[0]), float(n[1]), float(n[2])});
            normals.insert(normals.end(), {float(n[0] / length), float((n[1] - 1.5) / length), float(n[2] / length)});
        }
        std::set<std::pair<int, int>> edges;
        for (const auto& f : mesh.faces) {
            triangles.insert(triangles.end(), {std::uint32_t(f[0]), std::uint32_t(f[2]), std::uint32_t(f[1])});
            for (int c = 0; c < 3; ++c) edges.insert(std::minmax(f[c], f[(c + 1) % 3]));
        }
        for (const auto& e : edges) springs.insert(springs.end(), {std::uint32_t(e.first), std::uint32_t(e.second)});
    }
    render::Body body() const {
        render::Body b;
        b.positions = {positions.data(), positions.size() / 3};
        b.normals = {normals.data(), normals.size() / 3};
        b.triangles = {triangles.data(), triangles.size() / 3};
        b.springs = {springs.data(), springs.size() / 2};
        return b;
    }
};

/// The context and renderer, made once for all the benchmarks.
render::Renderer* sharedRenderer(std::string& error) {
    static std::unique_ptr<render::OffscreenCore> context;
    static std::unique_ptr<render::Renderer> renderer;
    if (!context) context = render::OffscreenCore::create(kWidth, kHeight, error);
    if (context && !renderer) renderer = render::Renderer::create(error);
    return renderer.get();
}

void drawFrames(benchmark::State& state, render::Display display) {
    std::string error;
    render::Renderer* renderer = sharedRenderer(error);
    if (!renderer) {
        state.SkipWithError(error.c_str());
        return;
    }
    const BenchBody body(static_cast<int>(state.range(0)));
    render::Frame frame;
    frame.body = body.body();
    frame.display = display;
    frame.balls = {render::fallingBall({2.0f, 0.6f, 1.0f}, 0.6f)};
    renderer->draw(frame, kWidth, kHeight);  // first upload of the triangles
    glFinish();
    if (glGetError() != GL_NO_ERROR) {
        state.SkipWithError("GL reported an error while drawing");
        return;
    }
    for (auto _ : state) {
        renderer->draw(frame, kWidth, kHeight);
        glFinish();
    }
    state.counters["nodes"] = static_cast<double>(frame.body.positions.count);
    state.counters["triangles"] = static_cast<double>(frame.body.triangles.count);
}

void smooth(benchmark::State& state) { drawFrames(state, render::Display{}); }
void flat(benchmark::State& state) { drawFrames(state, render::Display{true, false, false, false}); }
void everything(benchmark::State& state) { drawFrames(state, render::Display{true, true, true, true}); }

BENCHMARK(smooth)->Arg(2)->Arg(5)->Arg(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(flat)->Arg(2)->Arg(5)->Arg(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(everything)->Arg(2)->Arg(5)->Arg(6)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
