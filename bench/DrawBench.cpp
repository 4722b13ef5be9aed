// One frame of Scene::draw in a real GL context (a window of the X display),
// against a bare loop that draws the same triangles with the same GL calls
// from flat arrays; and the time from an empty window to the first frame.
// Frames are timed on the wall clock up to glFinish, since the renderer
// works on threads of its own.

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench/BenchRegistry.h"
#include "io/MeshFile.h"
#include "model/BenchScenes.h"
#include "model/Camera.h"
#include "scene/Draw.h"
#include "scene/DrawGeometry.h"
#include "scene/FloorTexture.h"
#include "scene/View.h"
#include "sim/Scene.h"

namespace {

/// A stream that drops what is written to it (the floor image reader's lines).
std::ostream& discardStream() {
    // A stream without a buffer fails every write, quietly.
    static std::ostream discard(nullptr);
    return discard;
}

bool windowOpen = false;

bool openWindow() {
    if (windowOpen) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    int argc = 1;
    char name[] = "wobble_bench";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(kViewWidth, kViewHeight);
    glutCreateWindow("Wobbleton bench");
    glutDisplayFunc([] {});
    glutMainLoopEvent();
    windowOpen = true;
    return true;
}

/// The programs' GL state (as the shell's start-up sets it).
void setGLState() {
    glViewport(0, 0, kViewWidth, kViewHeight);
    applyViewProjection();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    applyViewState();
    applyFloorImageUnpacking();
}

bool floorTextureLoaded() {
    if (floorTextureName != 0) return true;
    return loadFloorTextureFile((benchPaths().assetDir + "/rw.ppm").c_str(), discardStream()) == 1;
}

/// The shell's display callback up to the scene: clear, camera, light, scale.
void beginFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    double eye[3];
    Camera().eye(eye);
    applyViewCamera(eye);
    placeViewLight();
    applyViewScale();
}

void endFrame() {
    glFlush();
    glutSwapBuffers();
    glFinish();
}

/// What a frame of the scene draws, in flat arrays: per triangle three
/// corners of normal and position; per ball its place; the unit sphere's
/// bands and the floor's corners once, from the drawing code's tables.
struct FlatFrame {
    std::vector<float> corners;  // nx ny nz x y z, three per triangle
    std::vector<float> balls;    // x y z radius
    std::vector<double> sphere;  // per band: (nx ny nz) of upper and lower rings, slices + 1 pairs
    std::vector<float> floor;    // s t x z, four corners
};

FlatFrame flatten(const Scene& scene) {
    FlatFrame f;
    for (int i = 0; i < scene.triangleCount(); ++i) {
        const Triangle& t = scene.triangles()[i];
        for (const Node* n : {t.nodeA, t.nodeB, t.nodeC})
            f.corners.insert(f.corners.end(),
                             {n->normal.x, n->normal.y, n->normal.z, n->position.x, n->position.y, n->position.z});
    }
    for (int i = 0; i < scene.ballCount(); ++i) {
        const Ball& b = scene.balls()[i];
        f.balls.insert(f.balls.end(), {b.position.x, b.position.y, b.position.z, b.radius});
    }
    for (const FloorCorner& c : kTexturedFloor) f.floor.insert(f.floor.end(), {c.s, c.t, c.x, c.z});
    // The sphere's bands from the drawing code's own table.
    const SphereTable& t = sphereTable();
    for (int i = 0; i < kSphereStacks; ++i)
        for (int j = 0; j <= kSphereSlices; ++j)
            for (int ring : {i, i + 1})
                f.sphere.insert(f.sphere.end(),
                                {t.cosPhi[j] * t.ringRadius[ring], t.sinPhi[j] * t.ringRadius[ring], t.ringZ[ring]});
    return f;
}

/// A bare loop with the GL calls Scene::draw makes for smooth triangles,
/// the balls and the textured floor, from the flat arrays.
void drawFlat(const FlatFrame& f) {
    const float* c = f.corners.data();
    const std::size_t triangles = f.corners.size() / 18;
    for (std::size_t i = 0; i < triangles; ++i, c += 18) {
        glBegin(GL_TRIANGLES);
        glColor4f(0.6f, 0.1f, 0.1f, 1.0f);
        glNormal3f(c[0], c[1], c[2]);
        glVertex3f(c[3], c[4], c[5]);
        glNormal3f(c[6], c[7], c[8]);
        glVertex3f(c[9], c[10], c[11]);
        glNormal3f(c[12], c[13], c[14]);
        glVertex3f(c[15], c[16], c[17]);
        glEnd();
    }
    for (std::size_t b = 0; b + 3 < f.balls.size(); b += 4) {
        glColor4f(0.3f, 0.3f, 1.0f, 1.0f);
        glTranslatef(f.balls[b], f.balls[b + 1], f.balls[b + 2]);
        const double r = kBallDrawScale * f.balls[b + 3];
        const double* n = f.sphere.data();
        for (int i = 0; i < kSphereStacks; ++i) {
            glBegin(GL_QUAD_STRIP);
            for (int j = 0; j <= kSphereSlices; ++j, n += 6) {
                glNormal3d(n[0], n[1], n[2]);
                glVertex3d(r * n[0], r * n[1], r * n[2]);
                glNormal3d(n[3], n[4], n[5]);
                glVertex3d(r * n[3], r * n[4], r * n[5]);
            }
            glEnd();
        }
        glTranslatef(-f.balls[b], -f.balls[b + 1], -f.balls[b + 2]);
    }
    glBindTexture(GL_TEXTURE_2D, floorTextureName);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glNormal3f(0.0f, 1.0f, 0.0f);
    const float* q = f.floor.data();
    for (std::size_t c = 0; c < f.floor.size(); c += 4) {
        glTexCoord2f(q[c], q[c + 1]);
        glVertex3f(q[c + 2], 0.0f, q[c + 3]);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

bool prepare(benchmark::State& state) {
    if (!openWindow()) {
        state.SkipWithError("no X display");
        return false;
    }
    setGLState();
    if (!floorTextureLoaded()) {
        state.SkipWithError("the floor texture did not load");
        return false;
    }
    return true;
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

/// Frame times of Scene::draw and of the bare loop, taken in turns (each
/// first every other time) so both see the same state of a shared machine;
/// medians of the whole frame and of the part before glFinish (the calls
/// themselves, while the renderer's threads work behind them).
void drawFrames(benchmark::State& state, const BenchBody* body) {
    if (!prepare(state)) return;
    WarmScene& warm = warmScene(*body);
    warm.restore();
    warm.scene().step();  // node normals of the restored state
    const Scene& scene = warm.scene();
    const FlatFrame frame = flatten(scene);
    std::vector<double> sceneFrame, bareFrame, sceneCalls, bareCalls;
    for (auto* v : {&sceneFrame, &bareFrame, &sceneCalls, &bareCalls}) v->reserve(1 << 16);
    bool sceneFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool drawScene = (turn == 0) == sceneFirst;
            const Clock::time_point start = Clock::now();
            beginFrame();
            if (drawScene)
                ::drawScene(scene);
            else
                drawFlat(frame);
            const double calls = msSince(start);
            endFrame();
            (drawScene ? sceneFrame : bareFrame).push_back(msSince(start));
            (drawScene ? sceneCalls : bareCalls).push_back(calls);
        }
        sceneFirst = !sceneFirst;
    }
    const double sceneMs = median(sceneFrame), bareMs = median(bareFrame);
    state.counters["triangles"] = scene.triangleCount();
    state.counters["scene_ms"] = sceneMs;
    state.counters["bare_ms"] = bareMs;
    state.counters["scene_over_bare"] = bareMs > 0 ? sceneMs / bareMs : 0.0;
    state.counters["scene_calls_ms"] = median(sceneCalls);
    state.counters["bare_calls_ms"] = median(bareCalls);
}

/// From a window with a GL context to the first finished frame: the scene
/// (mesh loaded, first ball), the GL state, the floor texture, one frame.
void firstFrame(benchmark::State& state, const BenchBody* body) {
    if (!openWindow()) {
        state.SkipWithError("no X display");
        return;
    }
    const std::string file = benchMeshFile(*body);
    for (auto _ : state) {
        MeshParse mesh = loadMeshFile(file);
        Scene* scene = new Scene(kJellonaVariant, mesh.body ? std::move(*mesh.body) : Body());
        setGLState();
        loadFloorTextureFile((benchPaths().assetDir + "/rw.ppm").c_str(), discardStream());
        beginFrame();
        drawScene(*scene);
        endFrame();
        state.PauseTiming();
        delete scene;
        glDeleteTextures(1, &floorTextureName);
        floorTextureName = 0;
        state.ResumeTiming();
    }
}

}  // namespace

void registerDrawBenchmarks(const BenchOptions& options) {
    if (!options.draw) return;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::cerr << "wobble_bench: no X display (DISPLAY is not set): the draw benchmarks are left out\n";
        return;
    }
    for (int nodes : {162, 10242}) {
        const BenchBody* body = findBenchBody(nodes);
        if (!body || body->nodes > options.maxNodes) continue;
        const std::string n = std::to_string(nodes);
        benchmark::RegisterBenchmark(("draw/" + n).c_str(), drawFrames, body)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("first_frame/162", firstFrame, findBenchBody(162))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(20);
}
