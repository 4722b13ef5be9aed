#include "model/BenchScenes.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>

#include "io/MeshFile.h"
#include "io/Printable.h"
#include "model/MeshGenerator.h"
#include "model/OutputFiles.h"
#include "sim/Scene.h"

namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool fileExists(const std::string& name) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

const std::vector<BenchBody>& benchBodies() {
    // A fine mesh at the shipped size has nodes too light for the fixed time
    // step and blows up (10k nodes within a few steps, 2.5k once the balls
    // land), so the finer bodies are larger: from 10k nodes on the radius
    // doubles with each level, which keeps the area, and so the mass, of a
    // node about the same. The gas grows with the surface (8 * size^2) and
    // keeps them inflated. The balls land on top of the two smallest; the
    // others are taller than the balls' start height, so there the balls fall
    // inside onto the pinned base. Each state is checked finite when timed.
    static const std::vector<BenchBody> bodies = {
        {162, 2, 1.0, 8.0f, true},     {642, 3, 1.5, 18.0f, false},    {2562, 4, 3.0, 72.0f, false},
        {10242, 5, 3.0, 72.0f, false}, {40962, 6, 6.0, 288.0f, false}, {163842, 7, 12.0, 1152.0f, false},
    };
    return bodies;
}

const BenchBody* findBenchBody(int nodes) {
    for (const BenchBody& b : benchBodies())
        if (b.nodes == nodes) return &b;
    return nullptr;
}

BenchPaths& benchPaths() {
    static BenchPaths paths{"bench-meshes", WOBBLE_SOURCE_DIR "/assets"};
    return paths;
}

std::string benchMeshFile(const BenchBody& body) {
    if (body.shipped) return benchPaths().assetDir + "/balloon.mesh";
    std::ostringstream name;
    name << benchPaths().meshDir << "/balloon-" << body.nodes << "-size" << body.size << "-gas" << body.gas << ".mesh";
    const std::string file = name.str();
    if (fileExists(file)) return file;

    BodyMesh mesh = makeBalloon(body.level, body.size);
    mesh.gas = body.gas;
    std::string error;
    if (!writeFileAtomically(file, writeMeshText(mesh), error)) {
        std::cerr << faultLine("bench", error) << "\n";
        std::exit(1);
    }
    return file;
}

std::unique_ptr<Scene> loadedScene(const BenchBody& body) {
    const std::string file = benchMeshFile(body);
    MeshParse mesh = loadMeshFile(file);
    if (!mesh.body) {
        std::cerr << faultLine("bench", mesh.error) << "\n";
        std::exit(1);
    }
    auto scene = std::make_unique<Scene>(kJellonaVariant, std::move(*mesh.body));
    if (scene->nodeCount() != body.nodes) {
        std::cerr << "bench: " << file << " has " << scene->nodeCount() << " nodes, expected " << body.nodes << "\n";
        std::exit(1);
    }
    return scene;
}

WarmScene::WarmScene(const BenchBody& body) : scene_(loadedScene(body)) {
    for (int s = 0; s < kWarmUpSteps; ++s) {
        if (s == 15 || s == 30) scene_->addBall();
        scene_->step();
    }
    for (int i = 0; i < scene_->nodeCount(); ++i) {
        const Node& n = scene_->nodes()[i];
        nodes_.push_back({n.position, n.velocity, n.force});
    }
    for (int i = 0; i < scene_->ballCount(); ++i) {
        const Ball& b = scene_->balls()[i];
        balls_.push_back({b.position, b.velocity, b.force});
    }
    pressure_ = scene_->pressure;
    volume_ = scene_->volume;
}

WarmScene::~WarmScene() = default;

void WarmScene::restore() {
    Scene& s = *scene_;
    for (int i = 0; i < s.nodeCount(); ++i) {
        Node& n = s.nodes()[i];
        n.position = nodes_[i].position;
        n.velocity = nodes_[i].velocity;
        n.force = nodes_[i].force;
    }
    const int balls = static_cast<int>(balls_.size());
    while (s.ballCount() > balls) s.removeBall(s.ballCount() - 1);
    while (s.ballCount() < balls) s.addBall();
    for (int i = 0; i < balls; ++i) {
        Ball& b = s.balls()[i];
        b.position = balls_[i].position;
        b.velocity = balls_[i].velocity;
        b.force = balls_[i].force;
    }
    s.pressure = pressure_;
    s.volume = volume_;
    s.takeChanges();  // outside the timed steps
}

WarmScene& warmScene(const BenchBody& body) {
    static std::map<int, std::unique_ptr<WarmScene>> scenes;
    std::unique_ptr<WarmScene>& slot = scenes[body.nodes];
    if (!slot) slot = std::make_unique<WarmScene>(body);
    return *slot;
}

bool sceneFinite(const Scene& scene) {
    for (int i = 0; i < scene.nodeCount(); ++i)
        if (!finite(scene.nodes()[i].position) || !finite(scene.nodes()[i].velocity)) return false;
    for (int i = 0; i < scene.ballCount(); ++i)
        if (!finite(scene.balls()[i].position) || !finite(scene.balls()[i].velocity)) return false;
    return std::isfinite(scene.volume);
}
