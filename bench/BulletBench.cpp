// The peer benchmark: the same balloons as a Bullet pressure soft body
// (Debian's libbullet-dev), pinned at its base, with a floor and three balls,
// one fixed step of 0.05 per call and one position iteration. It measures
// the speed of the same job, not the same trajectories.

#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/BenchRegistry.h"
#include "model/BenchScenes.h"
#include "sim/Scene.h"

namespace {

constexpr btScalar kTimeStep = 0.05f;
constexpr btScalar kGravity = 0.08f;
constexpr btScalar kBallRadius = 0.6f;
constexpr btScalar kBallMass = 4.68f;
constexpr int kBulletWarmUpSteps = 100;
/// CreateFromTriMesh marks seen edges in a nodes x nodes table of bools;
/// above this many nodes that table no longer fits (164k nodes: 27 GB).
constexpr int kTriMeshHelperLimit = 46340;

/// What btSoftBodyHelpers::CreateFromTriMesh builds, with a set of edges in
/// place of its square table: the same nodes, the same links in the same
/// order, the same faces, then the same shuffle of the constraints.
btSoftBody* createFromTriMeshSparse(btSoftBodyWorldInfo& info, const std::vector<btScalar>& vertices,
                                    const std::vector<int>& triangles) {
    const int nodeTotal = static_cast<int>(vertices.size() / 3);
    std::vector<btVector3> x(nodeTotal);
    for (int i = 0; i < nodeTotal; ++i) x[i] = btVector3(vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]);
    auto* body = new btSoftBody(&info, nodeTotal, x.data(), nullptr);
    std::set<std::pair<int, int>> seen;
    for (std::size_t t = 0; t < triangles.size(); t += 3) {
        const int idx[] = {triangles[t], triangles[t + 1], triangles[t + 2]};
        for (int j = 2, k = 0; k < 3; j = k++) {
            if (seen.insert(std::minmax(idx[j], idx[k])).second) body->appendLink(idx[j], idx[k]);
        }
        body->appendFace(idx[0], idx[1], idx[2]);
    }
    body->randomizeConstraints();
    return body;
}

/// One Bullet world with the soft balloon, a floor plane and three balls.
class BulletBalloon {
public:
    explicit BulletBalloon(const BenchBody& body) {
        world_.setGravity(btVector3(0, -kGravity, 0));
        btSoftBodyWorldInfo& info = world_.getWorldInfo();
        info.m_gravity = btVector3(0, -kGravity, 0);
        info.m_dispatcher = &dispatcher_;
        info.m_broadphase = &broadphase_;
        info.m_sparsesdf.Initialize();

        // The same nodes, masses and triangles as our scene loads.
        const auto scene = loadedScene(body);
        std::unordered_map<const Node*, int> index;
        std::vector<btScalar> vertices;
        float top = 0.0f;
        for (int i = 0; i < scene->nodeCount(); ++i) {
            const Node& n = scene->nodes()[i];
            index[&n] = i;
            vertices.insert(vertices.end(), {n.position.x, n.position.y, n.position.z});
            top = std::max(top, n.position.y);
        }
        std::vector<int> triangles;
        for (int i = 0; i < scene->triangleCount(); ++i) {
            const Triangle& t = scene->triangles()[i];
            // Bullet wants the corners counter-clockwise seen from outside.
            triangles.insert(triangles.end(), {index[t.nodeA], index[t.nodeC], index[t.nodeB]});
        }
        if (scene->nodeCount() <= kTriMeshHelperLimit) {
            soft_ =
                btSoftBodyHelpers::CreateFromTriMesh(info, vertices.data(), triangles.data(), scene->triangleCount());
        } else {
            soft_ = createFromTriMeshSparse(info, vertices, triangles);
        }
        for (int i = 0; i < scene->nodeCount(); ++i) {
            const Node& n = scene->nodes()[i];
            soft_->setMass(i, n.fixed ? 0.0f : n.mass);  // mass 0 pins a node
        }
        // Inside pressure kPR / volume, as ours at full inflation: gas * 7 / volume.
        soft_->m_cfg.kPR = scene->gasConstant * 7.0f;
        soft_->m_cfg.piterations = 1;
        world_.addSoftBody(soft_);

        floorShape_ = std::make_unique<btStaticPlaneShape>(btVector3(0, 1, 0), 0);
        addBody(floorShape_.get(), 0.0f, btVector3(0, 0, 0));
        ballShape_ = std::make_unique<btSphereShape>(kBallRadius);
        const btVector3 ballStarts[] = {
            {0.01f, top + 1.0f, 0.0f}, {-0.02f, top + 2.5f, 0.01f}, {0.015f, top + 4.0f, -0.01f}};
        for (const btVector3& p : ballStarts) addBody(ballShape_.get(), kBallMass, p);

        for (int s = 0; s < kBulletWarmUpSteps; ++s) step();
    }

    ~BulletBalloon() {
        world_.removeSoftBody(soft_);
        delete soft_;
        for (auto& rigid : rigids_) world_.removeRigidBody(rigid.body.get());
    }

    void step() { world_.stepSimulation(kTimeStep, 1, kTimeStep); }

    int nodeCount() const { return soft_->m_nodes.size(); }

    bool finite() const {
        for (int i = 0; i < soft_->m_nodes.size(); ++i) {
            const btVector3& x = soft_->m_nodes[i].m_x;
            if (!std::isfinite(x.x()) || !std::isfinite(x.y()) || !std::isfinite(x.z())) return false;
        }
        return true;
    }

private:
    struct Rigid {
        std::unique_ptr<btDefaultMotionState> motion;
        std::unique_ptr<btRigidBody> body;
    };

    void addBody(btCollisionShape* shape, btScalar mass, const btVector3& at) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        Rigid rigid;
        rigid.motion = std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at));
        rigid.body = std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(mass, rigid.motion.get(), shape, inertia));
        world_.addRigidBody(rigid.body.get());
        rigids_.push_back(std::move(rigid));
    }

    btSoftBodyRigidBodyCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_{&config_};
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btSoftRigidDynamicsWorld world_{&dispatcher_, &broadphase_, &solver_, &config_};
    btSoftBody* soft_ = nullptr;
    std::unique_ptr<btCollisionShape> floorShape_;
    std::unique_ptr<btCollisionShape> ballShape_;
    std::vector<Rigid> rigids_;
};

BulletBalloon& bulletBalloon(const BenchBody& body) {
    static std::map<int, std::unique_ptr<BulletBalloon>> worlds;
    auto& slot = worlds[body.nodes];
    if (!slot) slot = std::make_unique<BulletBalloon>(body);
    return *slot;
}

void stepBullet(benchmark::State& state, const BenchBody* body) {
    BulletBalloon& world = bulletBalloon(*body);
    if (!world.finite()) {
        state.SkipWithError("the warmed-up Bullet state is not finite");
        return;
    }
    for (auto _ : state) world.step();
    if (!world.finite()) state.SkipWithError("the Bullet state became non-finite while stepping");
    state.counters["nodes"] = world.nodeCount();
    state.counters["ns_per_node"] = benchmark::Counter(
        world.nodeCount() * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

void registerBulletBenchmarks(const BenchOptions& options) {
    if (!options.bullet) return;
    for (const BenchBody& body : benchBodies()) {
        if (body.nodes > options.maxNodes) continue;
        benchmark::RegisterBenchmark(("bullet/" + std::to_string(body.nodes)).c_str(), stepBullet, &body)
            ->Unit(benchmark::kMicrosecond);
    }
}
