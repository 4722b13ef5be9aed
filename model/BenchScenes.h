#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "sim/Vec3.h"

class Scene;

/// One body the benchmarks run: the shipped balloon or a generated one.
struct BenchBody {
    int nodes;     ///< node count, also the benchmark's argument
    int level;     ///< icosphere level of `wobble mesh generate balloon`
    double size;   ///< the generator's size factor
    float gas;     ///< the generator's gas value
    bool shipped;  ///< assets/balloon.mesh itself rather than a generated file
};

/// The balloons of the step benchmarks, smallest first. From 642 nodes on
/// they are generated; the finer ones are larger, since a node of a fine mesh
/// at the shipped size is too light for the fixed time step (see
/// docs/performance.md).
const std::vector<BenchBody>& benchBodies();
const BenchBody* findBenchBody(int nodes);

/// Where the generated mesh files go and where the assets are.
struct BenchPaths {
    std::string meshDir;
    std::string assetDir;
};
BenchPaths& benchPaths();

/// The mesh file of `body`, generated into the mesh directory on first use.
std::string benchMeshFile(const BenchBody& body);

/// Steps before the timed ones: the body is inflated and the balls have landed.
constexpr int kWarmUpSteps = 200;
/// The timed steps run through this many steps from the warmed-up state and
/// then start again from it, so every run times the same, checked states.
constexpr int kWindowSteps = 200;

/// The scene of jellona with a benchmark body, warmed up with three balls
/// dropped (at start, after 15 and after 30 steps), and a copy of its state
/// after the warm-up to return to.
class WarmScene {
public:
    explicit WarmScene(const BenchBody& body);
    ~WarmScene();
    /// Puts the scene back into the warmed-up state (allocates a ball when
    /// one has left since).
    void restore();
    Scene& scene() { return *scene_; }

private:
    struct BodyState {
        Vec3 position, velocity, force;
    };
    std::unique_ptr<Scene> scene_;
    std::vector<BodyState> nodes_, balls_;
    float pressure_, volume_;
};

/// The warm scene of `body`, built on first use and kept.
WarmScene& warmScene(const BenchBody& body);

/// A freshly loaded scene of `body` (not stepped), for start positions.
std::unique_ptr<Scene> loadedScene(const BenchBody& body);

/// Whether every node and ball position and velocity is finite.
bool sceneFinite(const Scene& scene);
