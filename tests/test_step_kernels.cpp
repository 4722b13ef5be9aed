// Scene::step runs its element phases as loops over four or eight elements
// at a time. Here a step made of the element operations themselves, one
// element at a time in the order the phases name, is the reference: every
// build of the loops must give the same bits for every node, face and ball.
// A body of another material (substeps, bending springs, the skin contact)
// has no such reference: there the four-lane loops on one thread are it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/StateFile.h"
#include "model/MeshGenerator.h"
#include "sim/StepKernels.h"
#include "tests/TestSupport.h"

namespace {

// ---- the reference: one element at a time

void rampPressure(Scene& s) {
    double p = s.pressure;
    if (s.inflating) {
        if (p < Scene::kUpperPressure) p += s.variant().pressureStep;
    } else {
        if (p > Scene::kLowerPressure) p -= s.variant().pressureStep;
    }
    s.pressure = static_cast<float>(p);
}

void springs(Scene& s) {
    for (int i = 0; i < s.springCount(); ++i) s.springs()[i].applyForce();
}

void volume(Scene& s) {
    s.volume = 0.0f;
    for (int i = 0; i < s.triangleCount(); ++i) {
        s.triangles()[i].update();
        s.triangles()[i].addVolume(s.volume);
    }
}

void pressure(Scene& s) {
    for (int i = 0; i < s.triangleCount(); ++i)
        s.triangles()[i].applyPressure(s.insidePressure(), s.variant().outsideFactor);
}

void moveNodes(Scene& s) {
    for (int i = 0; i < s.nodeCount(); ++i) {
        Node* node = &s.nodes()[i];
        node->computeNormal();
        node->applyGravity(0.0f);
        node->integrate(Scene::kTimeStep);
        node->force.clear();
    }
}

void referenceStep(Scene& s) {
    rampPressure(s);
    if (s.variant().ballKind == BallKind::Falling) {
        springs(s);
        volume(s);
        pressure(s);
        for (int i = 0; i < s.ballCount(); ++i) {
            s.balls()[i].applyGravity();
            s.balls()[i].integrate(Scene::kTimeStep);
            if (s.balls()[i].position.length() > Scene::kEscapeRadius) s.removeBall(i);
            if (i < s.ballCount()) s.balls()[i].force.clear();
        }
        moveNodes(s);
        for (int i = 0; i < s.ballCount(); ++i) {
            for (int j = 0; j < s.nodeCount(); ++j) s.balls()[i].collideNode(&s.nodes()[j]);
            for (int k = i + 1; k < s.ballCount(); ++k) s.balls()[i].collideBall(&s.balls()[k]);
        }
    } else {
        Node* ball = &s.heavyBall();
        for (int i = 0; i < s.nodeCount(); ++i) {
            Node* node = &s.nodes()[i];
            Vec3 distance;
            distance.setDifference(node->position, ball->position);
            const float d2 = distance.lengthSquared();
            if (s.ballRadius() * s.ballRadius() > d2) {
                const float l = std::sqrt(d2);
                distance.normalize();
                Vec3 collisionForce;
                collisionForce.copy(distance);
                distance.scale(s.ballRadius());
                node->position.set(ball->position.x + distance.x, ball->position.y + distance.y,
                                   ball->position.z + distance.z);
                collisionForce.scale((l - s.ballRadius()) * s.variant().contactStiffness);
                ball->force.add(collisionForce);
                collisionForce.scale(-1.0f);
                node->force.add(collisionForce);
            }
        }
        springs(s);
        ball->applyGravity(s.ballRadius());
        ball->integrate(Scene::kTimeStep);
        ball->force.clear();
        volume(s);
        pressure(s);
        moveNodes(s);
    }
}

// ---- comparing

/// Equal bits, or both NaN (the sign of a NaN is not fixed by the source:
/// it follows the compiler's order of operands).
bool same(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

::testing::AssertionResult sameVec(const char* what, int i, const Vec3& a, const Vec3& b) {
    if (same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " " << i << ": (" << a.x << ", " << a.y << ", " << a.z
                                         << ") against the reference (" << b.x << ", " << b.y << ", " << b.z << ")";
}

::testing::AssertionResult sameState(const Scene& fast, const Scene& slow) {
    if (!same(fast.volume, slow.volume) || !same(fast.pressure, slow.pressure))
        return ::testing::AssertionFailure() << "volume " << fast.volume << " / " << slow.volume;
    if (fast.ballCount() != slow.ballCount()) return ::testing::AssertionFailure() << "ball count";
    for (int i = 0; i < fast.nodeCount(); ++i) {
        const Node &a = fast.nodes()[i], &b = slow.nodes()[i];
        for (auto r : {sameVec("position of node", i, a.position, b.position),
                       sameVec("velocity of node", i, a.velocity, b.velocity),
                       sameVec("force of node", i, a.force, b.force), sameVec("normal of node", i, a.normal, b.normal)})
            if (!r) return r;
    }
    for (int i = 0; i < fast.triangleCount(); ++i) {
        const Triangle &a = fast.triangles()[i], &b = slow.triangles()[i];
        for (auto r :
             {sameVec("normal of face", i, a.normal, b.normal), sameVec("centroid of face", i, a.centroid, b.centroid)})
            if (!r) return r;
        if (!same(a.area, b.area)) return ::testing::AssertionFailure() << "area of face " << i;
    }
    for (int i = 0; i < fast.ballCount(); ++i) {
        const Ball &a = fast.balls()[i], &b = slow.balls()[i];
        for (auto r :
             {sameVec("position of ball", i, a.position, b.position),
              sameVec("velocity of ball", i, a.velocity, b.velocity), sameVec("force of ball", i, a.force, b.force)})
            if (!r) return r;
    }
    if (fast.variant().ballKind == BallKind::Heavy) {
        for (auto r : {sameVec("heavy ball position", 0, fast.heavyBall().position, slow.heavyBall().position),
                       sameVec("heavy ball velocity", 0, fast.heavyBall().velocity, slow.heavyBall().velocity),
                       sameVec("heavy ball force", 0, fast.heavyBall().force, slow.heavyBall().force)})
            if (!r) return r;
    }
    return ::testing::AssertionSuccess();
}

/// Two scenes of the same body with the same balls.
struct Pair {
    std::unique_ptr<Scene> fast, slow;
};

Pair twoScenes(const std::string& text, const SceneVariant& variant) {
    Pair p;
    p.fast = std::make_unique<Scene>(variant, bodyFromText(text), RandomSource(7));
    p.slow = std::make_unique<Scene>(variant, bodyFromText(text), RandomSource(7));
    return p;
}

/// Steps both; the keys are pressed on both after the given steps.
::testing::AssertionResult runBoth(Pair& p, int steps, const std::vector<std::pair<int, char>>& keys) {
    for (int s = 0; s < steps; ++s) {
        for (const auto& [at, key] : keys) {
            if (at != s) continue;
            // Both draw from the same sequence: a new ball at the same place in both.
            applySceneKey(*p.fast, static_cast<unsigned char>(key));
            applySceneKey(*p.slow, static_cast<unsigned char>(key));
        }
        p.fast->step();
        referenceStep(*p.slow);
        if (auto r = sameState(*p.fast, *p.slow); !r) return r << " after step " << s + 1;
    }
    return ::testing::AssertionSuccess();
}

std::string balloonText(int level, double size, float gas) {
    BodyMesh mesh = makeBalloon(level, size);
    mesh.gas = gas;
    return writeMeshText(mesh);
}

/// A box on the floor whose faces are split into four around their centres:
/// face normals with exact zeros of both signs, and nodes whose normal sums
/// add only zeros in one direction.
std::string boxText() {
    BodyMesh mesh;
    mesh.gas = 8.0f;
    auto node = [&](double x, double y, double z) {
        mesh.nodes.push_back({x, y, z});
        return static_cast<int>(mesh.nodes.size()) - 1;
    };
    int c[8];
    for (int i = 0; i < 8; ++i) c[i] = node(i & 1 ? 1.0 : -1.0, i & 2 ? 2.0 : 0.0, i & 4 ? 1.0 : -1.0);
    // The corners of each side, counter-clockwise seen from outside.
    const int sides[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    for (const auto& q : sides) {
        double m[3] = {0, 0, 0};
        for (int k : q)
            for (int d = 0; d < 3; ++d) m[d] += mesh.nodes[c[k]][d] / 4.0;
        const int centre = node(m[0], m[1], m[2]);
        for (int k = 0; k < 4; ++k) mesh.faces.push_back({c[q[k]], c[q[(k + 1) % 4]], centre});
    }
    return writeMeshText(mesh);
}

/// Eight separate level faces, each with a normal of (-0, 1, +0): the
/// normal sum of each corner starts from +0, and +0 + -0 is +0.
std::string negativeZeroFacesText() {
    std::string nodes, faces, lists;
    for (int t = 0; t < 8; ++t) {
        const int x = 3 * t;
        // e1 = A - B = (0, 0, 1) and e2 = C - A = (1, 0, -1): the x of e1 x e2 is 0 * -1 - 0 * 1 = -0.
        nodes += std::to_string(x) + " 1 0 " + std::to_string(x) + " 1 -1 " + std::to_string(x + 1) + " 1 -1\n";
        faces +=
            "0 0 0 " + std::to_string(3 * t) + " " + std::to_string(3 * t + 1) + " " + std::to_string(3 * t + 2) + "\n";
        for (int k = 0; k < 3; ++k) lists += "1 " + std::to_string(t) + "\n";
    }
    return "GAS 1\nNODES 24\n" + nodes + "SPRINGS 0\nTRIANGLES 8\n" + faces + "LISTS 24\n" + lists;
}

/// The same mesh text with every node's face list in reverse: the lists no
/// longer follow face order, so the faces add their pressure to their
/// corners themselves.
std::string withListsReversed(const std::string& text) {
    std::istringstream in(text);
    std::string out, line;
    bool lists = false;
    while (std::getline(in, line)) {
        if (lists) {
            std::istringstream fields(line);
            int count;
            fields >> count;
            std::vector<int> faces(count);
            for (int& f : faces) fields >> f;
            line = std::to_string(count);
            for (auto f = faces.rbegin(); f != faces.rend(); ++f) line += " " + std::to_string(*f);
        }
        if (line.rfind("LISTS", 0) == 0) lists = true;
        out += line + "\n";
    }
    return out;
}

/// Two cones on a ring of 16 nodes: each tip has 16 faces, more than the
/// padded lists take.
std::string doubleConeText() {
    BodyMesh mesh;
    mesh.gas = 8.0f;
    const int ring = 16;
    for (int k = 0; k < ring; ++k) {
        const double a = 2.0 * 3.14159265358979 * k / ring;
        mesh.nodes.push_back({std::cos(a), 1.0, std::sin(a)});
    }
    mesh.nodes.push_back({0.0, 2.2, 0.0});  // top tip: free
    mesh.nodes.push_back({0.0, 0.0, 0.0});  // bottom tip: pinned
    for (int k = 0; k < ring; ++k) {
        const int next = (k + 1) % ring;
        mesh.faces.push_back({ring, next, k});
        mesh.faces.push_back({ring + 1, k, next});
    }
    return writeMeshText(mesh);
}

// ---- bodies of another material

/// The material `wobble mesh import` gives a body: springs resting at their
/// built length, bending springs across every edge, more drag. Its bodies
/// step in substeps and meet the balls with the skin contact.
std::string shapeMaterialText(BodyMesh mesh, float gas) {
    mesh.material.restLengthFactor = 1.0f;
    mesh.material.bending = 300.0f;
    mesh.material.drag = 0.3f;
    mesh.gas = gas;
    return writeMeshText(mesh);
}

/// The whole state as `wobble run --state` writes it: nine digits give back
/// every float's bits.
std::string stateText(const Scene& scene) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    writeState(out, scene);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

/// A material body's run on the loops of `lanes` and `threads` threads:
/// balls dropped just above it or the heavy ball put on it, kicks and the
/// inflate key; its state after `steps` steps.
std::string materialRun(const std::string& text, const SceneVariant& variant, const char* lanes, int threads, int steps,
                        bool skinContact = true) {
    EXPECT_TRUE(selectStepKernels(lanes));
    Scene scene(variant, bodyFromText(text), RandomSource(7));
    EXPECT_TRUE(scene.tuning().skinContact) << "a material body meets the balls with the skin contact";
    WorldTuning t = scene.tuning();
    t.skinContact = skinContact;
    scene.setTuning(t);
    scene.setThreads(threads, 0);  // however small the body
    float top = 0.0f;
    for (const Node& n : scene.nodes()) top = std::max(top, n.position.y);
    for (int s = 0; s < steps; ++s) {
        if (s % 25 == 5) {
            // Just above the top, a little off the axis each time: the
            // balls land on the skin within a few steps.
            const float x = 0.1f * float(s % 7) - 0.3f, z = 0.05f * float(s % 5) - 0.1f;
            if (variant.ballKind == BallKind::Falling) {
                scene.addBall();
                Ball& ball = scene.balls()[scene.ballCount() - 1];
                ball.position.set(x, top + 0.8f, z);
                ball.velocity.set(0.0f, -1.0f, 0.0f);
            } else {
                scene.heavyBall().position.set(x, top + 1.2f, z);
                scene.heavyBall().velocity.set(0.0f, -1.0f, 0.0f);
            }
        }
        for (const auto& [at, key] : std::vector<std::pair<int, char>>{{40, 'e'}, {41, 'r'}, {90, 'a'}, {150, 'a'}})
            if (at == s) applySceneKey(scene, static_cast<unsigned char>(key));
        scene.step();
    }
    EXPECT_TRUE(scene.isFinite());
    return stateText(scene);
}

const std::vector<std::pair<int, char>> kBalls = {{5, 'g'}, {10, 'g'}, {40, 'e'}, {41, 'r'}, {60, 'a'}, {90, 'a'}};

/// A build of the loops and a number of threads sharing them.
struct Build {
    const char* lanes;
    int threads;
};

class StepKernelBuilds : public ::testing::TestWithParam<Build> {
protected:
    void SetUp() override {
        if (!selectStepKernels(GetParam().lanes))
            GTEST_SKIP() << "no " << GetParam().lanes << "-lane build on this processor";
    }
    void TearDown() override { selectStepKernels("auto"); }
    /// Two scenes of the same body; the fast one on the threads of the build.
    Pair scenes(const std::string& text, const SceneVariant& variant) {
        Pair p = twoScenes(text, variant);
        p.fast->setThreads(GetParam().threads, 0);  // however small the body
        return p;
    }
};

TEST_P(StepKernelBuilds, ShippedBalloonWithBallsAndKeys) {
    Pair p = scenes(readFile(WOBBLE_SOURCE_DIR "/assets/balloon.mesh"), kJellonaVariant);
    EXPECT_TRUE(runBoth(p, 300, kBalls));
}

TEST_P(StepKernelBuilds, HeavyBallOnTheCushion) {
    Pair p = scenes(readFile(WOBBLE_SOURCE_DIR "/assets/meshes/mesh6.txt"), kMeshVariant);
    EXPECT_TRUE(runBoth(p, 200, {{0, 'a'}, {150, 'g'}}));
}

TEST_P(StepKernelBuilds, FinerBalloonWhoseNodeCountIsNoMultipleOfTheLanes) {
    // 642 nodes, 1920 springs, 1280 faces; balls land on it.
    Pair p = scenes(balloonText(3, 1.5, 18.0f), kJellonaVariant);
    ASSERT_EQ(p.fast->nodeCount() % 8, 2);
    EXPECT_TRUE(runBoth(p, 250, kBalls));
}

TEST_P(StepKernelBuilds, AxisAlignedBoxWithZerosOfBothSigns) {
    Pair p = scenes(boxText(), kJellonaVariant);
    EXPECT_TRUE(runBoth(p, 120, kBalls));
}

TEST_P(StepKernelBuilds, NormalSumsStartFromPositiveZero) {
    Pair p = scenes(negativeZeroFacesText(), kJellonaVariant);
    ASSERT_EQ(p.fast->nodeCount(), 24);
    EXPECT_TRUE(runBoth(p, 3, {}));
    EXPECT_FALSE(std::signbit(p.fast->nodes()[0].normal.x));
}

TEST_P(StepKernelBuilds, ListsOutOfFaceOrder) {
    Pair p = scenes(withListsReversed(balloonText(3, 1.5, 18.0f)), kJellonaVariant);
    EXPECT_TRUE(runBoth(p, 150, kBalls));
}

TEST_P(StepKernelBuilds, NodesWithMoreFacesThanThePaddedListsTake) {
    Pair p = scenes(doubleConeText(), kJellonaVariant);
    int widest = 0;
    for (int i = 0; i < p.fast->nodeCount(); ++i) widest = std::max(widest, p.fast->nodes()[i].adjacentCount);
    ASSERT_EQ(widest, 16);
    EXPECT_TRUE(runBoth(p, 150, kBalls));
}

TEST_P(StepKernelBuilds, BodyThatBlowsUp) {
    // Too fine for its size: it turns to infinities and NaN within a few steps.
    Pair p = scenes(balloonText(5, 1.0, 8.0f), kJellonaVariant);
    EXPECT_TRUE(runBoth(p, 12, {}));
    bool finite = true;
    for (int i = 0; i < p.fast->nodeCount(); ++i) finite = finite && std::isfinite(p.fast->nodes()[i].position.y);
    EXPECT_FALSE(finite);
}

TEST_P(StepKernelBuilds, TinyBodies) {
    for (const char* text : {tetrahedronText(), "G 1 N 1 0 0 0 S 0 T 0 L 1 0"}) {
        Pair p = scenes(text, kJellonaVariant);
        p.fast->balls()[0].position.set(0, 2.5f, 0);
        p.slow->balls()[0].position.set(0, 2.5f, 0);
        EXPECT_TRUE(runBoth(p, 50, {{3, 'g'}}));
    }
}

/// A material body on a build and thread count against the four-lane loops
/// on one thread.
struct MaterialCase {
    const char* name;
    std::string text;
    const SceneVariant* variant;
    int steps;
};

std::vector<MaterialCase> materialCases() {
    // The balloon of 642 nodes (a node count no multiple of the lanes)
    // under falling balls; the cushion under the heavy ball.
    return {{"balloon", shapeMaterialText(makeBalloon(3, 1.5), 12.0f), &kJellonaVariant, 200},
            {"cushion", shapeMaterialText(makeCushion(8), 12.0f), &kMeshVariant, 200}};
}

TEST_P(StepKernelBuilds, MaterialBodiesGiveTheBitsOfFourLanesOnOneThread) {
    for (const MaterialCase& c : materialCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(bodyFromText(c.text).substeps(), 1) << "the material steps in substeps";
        ASSERT_GT(bodyFromText(c.text).bendingSprings, 0);
        const std::string reference = materialRun(c.text, *c.variant, "4", 1, c.steps);
        // The balls meet the skin in this run: without the skin contact the
        // state is another.
        ASSERT_NE(materialRun(c.text, *c.variant, "4", 1, c.steps, false), reference);
        const std::string state = materialRun(c.text, *c.variant, GetParam().lanes, GetParam().threads, c.steps);
        EXPECT_TRUE(state == reference) << "the state differs from the four-lane one-thread run";
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, StepKernelBuilds,
                         ::testing::Values(Build{"4", 1}, Build{"8", 1}, Build{"4", 2}, Build{"8", 2}, Build{"4", 3},
                                           Build{"8", 3}, Build{"8", 4}),
                         [](const ::testing::TestParamInfo<Build>& info) {
                             return std::string("lanes") + info.param.lanes + "_threads" +
                                    std::to_string(info.param.threads);
                         });

}  // namespace
