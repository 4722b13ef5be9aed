// A body's material: the default steps as the shipped bodies always have,
// another material brings its substeps, bending springs and skin contact.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "model/MeshGenerator.h"
#include "sim/Physics.h"
#include "sim/Scene.h"
#include "tests/TestSupport.h"

namespace {

/// The material imports give a body (see ImportCommand.cpp).
Material shapeMaterial(float bending = 300.0f) {
    Material m;
    m.restLengthFactor = 1.0f;
    m.bending = bending;
    return m;
}

Body bodyOf(BodyMesh mesh, const Material& material, float gas) {
    mesh.material = material;
    mesh.gas = gas;
    return bodyFromText(writeMeshText(mesh));
}

/// Root mean square distance of the nodes from where they were built.
double drift(const Scene& scene) {
    double sum = 0;
    for (int i = 0; i < scene.nodeCount(); ++i)
        sum += std::pow(scene.nodes()[i].position.distanceTo(scene.body().positions[i]), 2.0);
    return std::sqrt(sum / scene.nodeCount());
}

TEST(Material, TheDefaultAddsNothing) {
    const Body balloon = bodyOf(makeBalloon(2), Material(), 8.0f);
    EXPECT_EQ(balloon.bendingSprings, 0);
    EXPECT_EQ(balloon.substeps(), 1);
    const Scene scene(kJellonaVariant, balloon);
    EXPECT_EQ(scene.tuning().substeps, 1);
    EXPECT_FALSE(scene.tuning().skinContact);

    const Body shaped = bodyOf(makeBalloon(2), shapeMaterial(), 8.0f);
    EXPECT_GT(shaped.bendingSprings, 0);
    EXPECT_EQ(shaped.springCount(), balloon.springCount() + shaped.bendingSprings);
    const Scene shapedScene(kJellonaVariant, shaped);
    EXPECT_EQ(shapedScene.tuning().substeps, shaped.stableSubsteps());
    EXPECT_TRUE(shapedScene.tuning().skinContact);
}

// Node mass goes as the square of the spring length and the pre-tensioned
// stiffness as its inverse: the stable step shrinks as the length to the 1.5.
TEST(Material, TheStableStepShrinksWithTheSpringLength) {
    const Body coarse = bodyOf(makeBalloon(2), Material(), 8.0f);
    const Body fine = bodyOf(makeBalloon(3), Material(), 8.0f);
    const double ratio = coarse.stableTimeStep() / fine.stableTimeStep();
    EXPECT_GT(ratio, 2.0);
    EXPECT_LT(ratio, 3.5);
    // The shipped balloon is well within its stable step; one twice finer
    // again needs more substeps.
    EXPECT_EQ(coarse.stableSubsteps(), 1);
    EXPECT_GT(bodyOf(makeBalloon(4), Material(), 8.0f).stableSubsteps(), 1);
    EXPECT_GT(bodyOf(makeBalloon(3), shapeMaterial(), 8.0f).substeps(), 1);
}

// Without pre-tension the skin has no stiffness out of its plane: the
// cushion's flat top and edges sag and creep; the bending springs hold them.
TEST(Material, BendingSpringsHoldTheShape) {
    double drifts[2];
    bool finite[2];
    const float bendings[2] = {0.0f, 300.0f};
    for (int k = 0; k < 2; ++k) {
        Scene scene(kJellonaVariant, bodyOf(makeCushion(12), shapeMaterial(bendings[k]), 12.0f));
        scene.removeBall(0);
        for (int s = 0; s < 600; ++s) scene.step();
        finite[k] = scene.isFinite();
        drifts[k] = drift(scene);
    }
    ASSERT_TRUE(finite[1]);
    EXPECT_LT(drifts[1], 0.2);  // of a cushion 4 wide
    // Without bending springs the skin creeps until it blows up, or at least
    // drifts far more.
    EXPECT_TRUE(!finite[0] || drifts[1] * 4 < drifts[0]) << drifts[0] << " " << drifts[1];
}

// A fine body stepped with the substeps its material needs stays finite
// while 25 balls land on it, and keeps its place.
TEST(Material, AFineBodyStaysFiniteUnderTwentyFiveBalls) {
    Scene scene(kJellonaVariant, bodyOf(makeBalloon(4), shapeMaterial(), 20.0f));
    ASSERT_GE(scene.nodeCount(), 2500);
    for (int s = 0; s < 1400; ++s) {
        if (s > 0 && s % 40 == 0 && s / 40 < 25) scene.addBall();
        scene.step();
        ASSERT_TRUE(std::isfinite(scene.volume)) << "step " << s;
    }
    EXPECT_TRUE(scene.isFinite());
    EXPECT_LT(drift(scene), 0.5);
}

// The skin contact runs in the node loop on every thread and in one place
// for the faces: any thread count gives the same bits. (Suites whose names
// end in Threads step on several threads: scripts/test.sh runs them under
// ThreadSanitizer.)
TEST(MaterialThreads, AnyThreadCountGivesTheSameBits) {
    std::vector<float> states[2];
    const int threads[2] = {1, 3};
    for (int k = 0; k < 2; ++k) {
        Scene scene(kJellonaVariant, bodyOf(makeBalloon(3), shapeMaterial(), 12.0f));
        scene.setThreads(threads[k], 0);
        for (int s = 0; s < 300; ++s) {
            if (s % 30 == 0) scene.addBall();
            scene.step();
        }
        for (const Node& n : scene.nodes())
            states[k].insert(states[k].end(),
                             {n.position.x, n.position.y, n.position.z, n.velocity.x, n.velocity.y, n.velocity.z});
        for (const Ball& b : scene.balls())
            states[k].insert(states[k].end(), {b.position.x, b.position.y, b.position.z});
    }
    ASSERT_EQ(states[0].size(), states[1].size());
    EXPECT_EQ(std::memcmp(states[0].data(), states[1].data(), states[0].size() * sizeof(float)), 0);
}

/// A box 6 wide and 2 tall standing on its pinned base: faces far larger
/// than a ball, with nodes only at the corners.
std::string bigBoxText(const Material& material) {
    BodyMesh box;
    box.gas = 40.0f;
    for (int i = 0; i < 8; ++i) box.nodes.push_back({i & 1 ? 3.0 : -3.0, i & 2 ? 2.0 : 0.0, i & 4 ? 3.0 : -3.0});
    box.faces = {{0, 3, 1}, {0, 2, 3}, {4, 7, 6}, {4, 5, 7}, {0, 5, 4}, {0, 1, 5},
                 {2, 7, 3}, {2, 6, 7}, {0, 6, 2}, {0, 4, 6}, {1, 7, 5}, {1, 3, 7}};
    box.material = material;
    return writeMeshText(box);
}

// A ball thrown at the middle of a big face goes through it between the
// corners with the default contact; a material body's face stops it.
TEST(Material, ABallDoesNotPassThroughAFace) {
    Material held;
    held.restLengthFactor = 1.0f;
    held.drag = 0.5f;
    for (const bool skin : {false, true}) {
        auto scene = sceneFromText(bigBoxText(skin ? held : Material()));
        EXPECT_EQ(scene->tuning().skinContact, skin);
        Ball& ball = scene->balls()[0];
        ball.position.set(0.2f, 2.7f, 0.1f);
        ball.velocity.set(0.0f, -2.0f, 0.0f);
        for (int s = 0; s < 12; ++s) scene->step();
        ASSERT_TRUE(scene->isFinite());
        float top = 0.0f;
        for (const Node& n : scene->nodes()) top = std::max(top, n.position.y);
        const float ballY = scene->balls()[0].position.y;
        if (skin)
            EXPECT_GT(ballY, top + 0.5f) << "the ball lies on the top face";
        else
            EXPECT_LT(ballY, top) << "the ball went into the body";
    }
}

// A node flying into a ball loses its speed towards it, and the ball gains
// the momentum: the two then move together along the line between them.
TEST(Material, ANodesSpeedTowardsABallGoesToTheBall) {
    RandomSource random;
    Ball ball(random);
    ball.position.set(0.0f, 5.0f, 0.0f);
    // The node on the ball's surface straight above its centre.
    Node node(0.0f, 5.0f + ball.radius, 0.0f);
    node.mass = 0.5f;
    node.velocity.set(0.3f, -2.0f, 0.0f);
    const float dt = 0.01f;
    const Vec3& p = node.position;
    const physics::SkinContact c =
        physics::skinContact({p.x, p.y, p.z, node.velocity.x, node.velocity.y, node.velocity.z, 1.0f / node.mass},
                             {ball.position.x, ball.position.y, ball.position.z, ball.velocity.x, ball.velocity.y,
                              ball.velocity.z, 1.0f / ball.mass},
                             ball.radius, dt);
    node.velocity.add(Vec3(c.dvx, c.dvy, c.dvz));
    ball.force.add(Vec3(c.fx, c.fy, c.fz));
    // Its downward speed is what closes on the ball.
    const float shared = -2.0f * node.mass / (node.mass + ball.mass);
    EXPECT_NEAR(node.velocity.y, shared, 1e-5f);
    EXPECT_FLOAT_EQ(node.velocity.x, 0.3f);
    // The ball's share comes as a force over the substep.
    EXPECT_NEAR(ball.force.y * dt / ball.mass, shared, 1e-5f);
    // Momentum along the line is kept.
    EXPECT_NEAR(node.velocity.y * node.mass + ball.force.y * dt, -2.0f * node.mass, 1e-5f);
}

}  // namespace
