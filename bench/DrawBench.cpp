// One frame of Scene::draw in a real GL context (a window of the X display),
// against a bare loop that draws the same triangles with the same GL calls
// from flat arrays; and the time from an empty window to the first frame.
// Frames are timed on the wall clock up to glFinish, since the renderer
// works on threads of its own.

#include <benchmark/benchmark.h>

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "BenchRegistry.h"
#include "BenchScenes.h"
#include "app/Camera.h"
#include "scene/FloorTexture.h"
#include "sim/Scene.h"

namespace {

// The shell's window, projection and GL state (app/Shell.cpp).
constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;
constexpr float kSceneScale = 35.0f;
const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const GLfloat kGrey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
const GLfloat kDarkGrey[4] = {0.2f, 0.2f, 0.2f, 1.0f};
const GLfloat kShininess = 100.0f;
const GLfloat kLightPosition[4] = {-10.0f, 5.0f, 10.0f, 0.0f};
constexpr int kSphereSlices = 24;
constexpr double kBallDrawScale = 0.97;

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
    glutInitWindowSize(kWindowWidth, kWindowHeight);
    glutCreateWindow("Wobbleton bench");
    glutDisplayFunc([] {});
    glutMainLoopEvent();
    windowOpen = true;
    return true;
}

void setGLState() {
    glViewport(0, 0, kWindowWidth, kWindowHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(40.0, static_cast<double>(kWindowWidth) / kWindowHeight, 50.0, 5000.0);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LINE_SMOOTH);
    glClearColor(0.1f, 0.1f, 0.4f, 1.0f);
    glShadeModel(GL_SMOOTH);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    glMaterialfv(GL_FRONT, GL_SPECULAR, kWhite);
    glMaterialfv(GL_FRONT, GL_SHININESS, &kShininess);
    glLightfv(GL_LIGHT0, GL_AMBIENT, kGrey);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, kWhite);
    glLightfv(GL_LIGHT0, GL_SPECULAR, kWhite);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, kLightPosition);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kDarkGrey);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

bool floorTextureLoaded() {
    if (floorTextureName != 0) return true;
    QuietStdout quiet;
    return loadFloorTextureFile((benchPaths().assetDir + "/rw.ppm").c_str()) == 1;
}

/// The shell's display callback up to the scene: clear, camera, light, scale.
void beginFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const Camera camera;
    double eye[3];
    camera.eye(eye);
    gluLookAt(eye[0], eye[1], eye[2], kLookAt[0], kLookAt[1], kLookAt[2], 0.0, 1.0, 0.0);
    glLightfv(GL_LIGHT0, GL_POSITION, kLightPosition);
    glScalef(kSceneScale, kSceneScale, kSceneScale);
}

void endFrame() {
    glFlush();
    glutSwapBuffers();
    glFinish();
}

/// The scene's frame content copied into flat arrays: per triangle three
/// corners, each a normal and a position.
struct FlatFrame {
    std::vector<float> corners;  // nx ny nz x y z, three per triangle
    std::vector<float> balls;    // x y z radius
};

FlatFrame flatten(const Scene& scene) {
    FlatFrame f;
    for (int i = 0; i < scene.triangleCount; ++i) {
        const Triangle& t = *scene.triangles[i];
        for (const Node* n : {t.nodeA, t.nodeB, t.nodeC})
            f.corners.insert(f.corners.end(), {n->normal.x, n->normal.y, n->normal.z, n->position.x,
                                               n->position.y, n->position.z});
    }
    for (int i = 0; i < scene.ballCount; ++i) {
        const Ball& b = *scene.balls[i];
        f.balls.insert(f.balls.end(), {b.position.x, b.position.y, b.position.z, b.radius});
    }
    return f;
}

/// A bare loop with the calls Scene::draw makes for smooth triangles, the
/// balls and the textured floor.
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
    for (std::size_t i = 0; i + 3 < f.balls.size(); i += 4) {
        glColor4f(0.3f, 0.3f, 1.0f, 1.0f);
        glTranslatef(f.balls[i], f.balls[i + 1], f.balls[i + 2]);
        glutSolidSphere(kBallDrawScale * f.balls[i + 3], kSphereSlices, kSphereSlices);
        glTranslatef(-f.balls[i], -f.balls[i + 1], -f.balls[i + 2]);
    }
    glBindTexture(GL_TEXTURE_2D, floorTextureName);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glNormal3f(0.0f, 1.0f, 0.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-10.0f, 0.0f, -10.0f);
    glTexCoord2f(0.0f, 5.0f);
    glVertex3f(-10.0f, 0.0f, 10.0f);
    glTexCoord2f(3.0f, 5.0f);
    glVertex3f(10.0f, 0.0f, 10.0f);
    glTexCoord2f(3.0f, 0.0f);
    glVertex3f(10.0f, 0.0f, -10.0f);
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

double elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

/// Alternates a frame of Scene::draw with a frame of the bare loop, so both
/// see the same state of a shared machine, and reports both times.
void drawFrames(benchmark::State& state, const BenchBody* body) {
    if (!prepare(state)) return;
    WarmScene& warm = warmScene(*body);
    warm.restore();
    warm.scene().step();  // node normals of the restored state
    const Scene& scene = warm.scene();
    const FlatFrame frame = flatten(scene);
    double sceneMs = 0.0, bareMs = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        beginFrame();
        scene.draw();
        endFrame();
        sceneMs += elapsedMs(start);
        start = std::chrono::steady_clock::now();
        beginFrame();
        drawFlat(frame);
        endFrame();
        bareMs += elapsedMs(start);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["triangles"] = scene.triangleCount;
    state.counters["scene_ms"] = sceneMs / frames;
    state.counters["bare_ms"] = bareMs / frames;
    state.counters["scene_over_bare"] = sceneMs / bareMs;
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
        Scene* scene;
        {
            QuietStdout quiet;
            scene = new Scene(kJellonaVariant, file.c_str());
            setGLState();
            loadFloorTextureFile((benchPaths().assetDir + "/rw.ppm").c_str());
        }
        beginFrame();
        scene->draw();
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
