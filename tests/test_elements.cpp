// Behaviour of the single elements: nodes, springs, pressure triangles, balls.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "sim/RandomSource.h"
#include "sim/Scene.h"
#include "tests/TestSupport.h"

namespace {

constexpr float kDt = Scene::kTimeStep;

TEST(Node, PinRuleAtConstruction) {
    struct Case {
        float y;
        bool fixed;
        float storedY;
    } cases[] = {
        {0.05f, true, 0.0f}, {-1.0f, true, 0.0f}, {0.1f, false, 0.1f}, {0.0999f, true, 0.0f}, {2.0f, false, 2.0f}};
    for (const Case& c : cases) {
        const Node n(1.0f, c.y, -1.0f);
        EXPECT_EQ(n.fixed, c.fixed) << "y = " << c.y;
        EXPECT_EQ(n.position.y, c.storedY) << "y = " << c.y;
        EXPECT_EQ(n.mass, 0.0f);
    }
}

TEST(Node, FreeFallFirstStep) {
    Node n(0, 5, 0);
    n.mass = 2.5f;
    n.applyGravity();
    n.integrate(kDt);
    EXPECT_NEAR(n.velocity.y, -0.08f * kDt, 1e-7f);
    EXPECT_NEAR(n.position.y, 5.0f - 0.08f * kDt * kDt, 1e-6f);
    EXPECT_FLOAT_EQ(n.force.y, -0.08f * 2.5f);  // integration leaves the force to the caller
}

TEST(Node, DragIsNotScaledByMass) {
    Node n(0, 5, 0);
    n.mass = 4.0f;
    n.velocity.set(1, 0, 0);
    n.integrate(kDt);
    EXPECT_NEAR(n.velocity.x, 1.0f - 0.04f / 4.0f * kDt, 1e-7f);
}

TEST(Node, PinnedNodeNeverMovesByIntegration) {
    Node n(1, 0, 1);
    n.mass = 1.0f;
    n.velocity.set(3, 3, 3);
    for (int i = 0; i < 100; ++i) {
        n.force.set(100, 100, 100);
        n.integrate(kDt);
    }
    EXPECT_EQ(n.position.x, 1.0f);
    EXPECT_EQ(n.position.y, 0.0f);
    EXPECT_EQ(n.velocity.x, 3.0f);
}

TEST(Node, FloorBounceTable) {
    struct Case {
        float y, vy, floor, vyAfter;
    } cases[] = {
        {-0.01f, -1.0f, 0.0f, 0.8f},  // below and moving down: bounced
        {-0.01f, 1.0f, 0.0f, 1.0f},   // below but moving up: kept
        {0.0f, -1.0f, 0.0f, -1.0f},   // exactly on the floor: not bounced
        {0.5f, -2.0f, 1.0f, 1.6f},    // the heavy ball's floor at one radius
    };
    for (const Case& c : cases) {
        Node n(0, 5, 0);
        n.position.y = c.y;
        n.velocity.y = c.vy;
        n.applyGravity(c.floor);
        EXPECT_FLOAT_EQ(n.velocity.y, c.vyAfter) << "y " << c.y << " vy " << c.vy;
        EXPECT_EQ(n.position.y, c.y);  // the position is never corrected
    }
}

TEST(Node, NormalIsTheUnweightedMeanOfItsTriangles) {
    Node a(0, 1, 0), b(1, 1, 0), c(0, 1, 1);
    Triangle t1(&a, &b, &c), t2(&a, &b, &c);
    t1.normal.set(0, 0, 1);
    t2.normal.set(0, 1, 0);
    t2.area = 100.0f;  // area does not weigh
    const Triangle* list[] = {&t1, &t2};
    Node n(0, 1, 0);
    n.adjacentCount = 2;
    n.adjacentTriangles = list;
    n.computeNormal();
    EXPECT_NEAR(n.normal.x, 0.0f, 1e-7f);
    EXPECT_NEAR(n.normal.y, 1.0f / std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(n.normal.z, 1.0f / std::sqrt(2.0f), 1e-6f);

    t2.normal.set(0, 0, -1);  // cancelling normals point down
    n.computeNormal();
    EXPECT_EQ(n.normal.y, -1.0f);
    n.adjacentCount = 0;
    n.computeNormal();
    EXPECT_EQ(n.normal.y, -1.0f);
}

TEST(Spring, StiffnessFromTheBuiltLength) {
    Node a(0, 1, 0), b(0, 1, 5);
    const Spring s(&a, &b);
    EXPECT_FLOAT_EQ(s.restLength, 1.0f);
    EXPECT_FLOAT_EQ(s.linearStiffness, 0.03f);
    EXPECT_FLOAT_EQ(s.quadraticStiffness, 0.01f);
}

TEST(Spring, ForceTable) {
    // Rest length 1 (built 5 long), then moved to `length`; force on A along +z.
    struct Case {
        float length, forceOnA;
    } cases[] = {
        {1.0f, 0.0f},                             // at rest: nothing
        {3.0f, 0.03f * 2 + 0.01f * 4},            // stretched by 2: pulls together with 0.1
        {0.5f, -(0.03f * 0.5f + 0.01f * 0.25f)},  // compressed: pushes apart
        {5.0f, 0.28f},                            // as built: strain 4 gives 0.28
    };
    for (const Case& c : cases) {
        Node a(0, 1, 0), b(0, 1, 5);
        Spring s(&a, &b);
        b.position.z = c.length;
        s.applyForce();
        EXPECT_NEAR(a.force.z, c.forceOnA, 1e-6f) << "length " << c.length;
        EXPECT_NEAR(b.force.z, -c.forceOnA, 1e-6f) << "length " << c.length;
        EXPECT_EQ(a.force.x, 0.0f);
    }
}

TEST(Spring, CoincidentNodesPushAlongTheDownDirection) {
    Node a(0, 1, 0), b(0, 1, 5);
    Spring s(&a, &b);
    b.position = a.position;
    s.applyForce();
    EXPECT_NEAR(a.force.y, 0.04f, 1e-7f);
    EXPECT_NEAR(b.force.y, -0.04f, 1e-7f);
}

TEST(Triangle, GeometryAndOrientation) {
    Node a(0, 1, 0), b(1, 1, 0), c(0, 1, 1);
    const Triangle t(&a, &b, &c);
    EXPECT_FLOAT_EQ(t.area, 0.5f);
    EXPECT_FLOAT_EQ(t.normal.y, 1.0f);
    EXPECT_NEAR(t.centroid.x, 1.0f / 3.0f, 1e-7f);
    EXPECT_NEAR(t.centroid.y, 1.0f, 1e-7f);

    Node d(0, 1, 0), e(0, 1, 1), f(1, 1, 0);  // B and C swapped: normal flips
    const Triangle u(&d, &e, &f);
    EXPECT_FLOAT_EQ(u.normal.y, -1.0f);
}

TEST(Body, EachFaceGivesAThirdOfItsMassToEachCorner) {
    // Six right triangles of area 0.3 around a hub: 6 x 2 x 0.3 / 3 = 1.2.
    BodyPlan plan;
    plan.nodes = {{0, 1, 0}, {0.6f, 1, 0}, {0, 1, 1}};
    for (int i = 0; i < 6; ++i) plan.faces.push_back({0, 1, 2});
    plan.listStart = {0, 0, 0, 0};
    const Body body = buildBody(plan);
    EXPECT_NEAR(body.masses[0], 1.2f, 1e-5f);
    EXPECT_NEAR(body.masses[1], 1.2f, 1e-5f);
}

TEST(Body, PinsLowNodesAndRestsSpringsAtAFifthOfTheirBuiltLength) {
    BodyPlan plan;
    plan.nodes = {{0, 0.05f, 0}, {0, 0.05f, 5}, {0, 3, 0}};
    plan.springs = {{0, 1}, {0, 2}};
    plan.listStart = {0, 0, 0, 0};
    const Body body = buildBody(plan);
    EXPECT_TRUE(body.pinned[0] && body.pinned[1] && !body.pinned[2]);
    EXPECT_EQ(body.positions[0].y, 0.0f);
    EXPECT_FLOAT_EQ(body.springs[0].restLength, 1.0f);  // both ends pinned at height 0
    EXPECT_FLOAT_EQ(body.springs[1].restLength, 0.6f);  // from the pinned height, not 0.05
    EXPECT_FLOAT_EQ(body.springs[0].linearStiffness, 0.03f);
    EXPECT_FLOAT_EQ(body.springs[0].quadraticStiffness, 0.01f);
}

/// One triangle in a scene whose gas values the test sets.
struct PressureCase {
    float centroidHeight, gas, pressure, volume, expectedPerCorner;
};

TEST(Triangle, PressureTable) {
    auto scene = emptyScene();
    const PressureCase cases[] = {
        // inside = gas * pressure * 7 / volume; outside = 7 * (0.4 - h / 20), never below 0
        {0.0f, 0.0f, 1.0f, 1.0f, -2.8f * 0.5f / 3.0f},  // only the outside pressure at the floor
        {8.0f, 1.0f, 1.0f, 7.0f, 1.0f * 0.5f / 3.0f},   // no outside pressure from height 8 up
        {10.0f, 1.0f, 1.0f, 7.0f, 1.0f * 0.5f / 3.0f},
        {4.0f, 1.0f, 1.0f, 7.0f / (7.0f * 0.2f), 0.0f},  // inside equals outside: no force
    };
    for (const PressureCase& c : cases) {
        Node a(0, c.centroidHeight, 0), b(1, c.centroidHeight, 0), n(0, c.centroidHeight, 1);
        Triangle t(&a, &b, &n);
        scene->gasConstant = c.gas;
        scene->pressure = c.pressure;
        scene->volume = c.volume;
        a.force.clear();
        t.applyPressure(scene->insidePressure(), scene->variant().outsideFactor);
        EXPECT_NEAR(a.force.y, c.expectedPerCorner, 1e-6f) << "height " << c.centroidHeight;
        EXPECT_EQ(a.force.y, b.force.y);
        EXPECT_EQ(a.force.y, n.force.y);
    }
}

TEST(Triangle, ZeroAreaFaceAddsNothing) {
    auto scene = emptyScene();
    Node a(0, 1, 0), b(0, 1, 0), c(0, 1, 0);
    Triangle t(&a, &b, &c);
    EXPECT_EQ(t.area, 0.0f);
    EXPECT_EQ(t.normal.y, -1.0f);
    float volume = 0.0f;
    t.addVolume(volume);
    EXPECT_EQ(volume, 0.0f);
    scene->gasConstant = 1.0f;
    scene->pressure = 1.0f;
    scene->volume = 1.0f;
    t.applyPressure(scene->insidePressure(), scene->variant().outsideFactor);
    EXPECT_EQ(a.force.lengthSquared(), 0.0f);
}

TEST(Ball, StartValuesFollowTheRandomSequence) {
    RandomSource draws(7);
    const int r1 = draws.next(), r2 = draws.next(), r3 = draws.next(), r4 = draws.next();
    RandomSource random(7);
    const Ball b(random);
    EXPECT_FLOAT_EQ(b.radius, 0.6f);
    EXPECT_FLOAT_EQ(b.mass, 4.68f);
    EXPECT_EQ(b.position.y, 8.0f);
    EXPECT_EQ(b.position.x, 10.0f / static_cast<float>(r1 - r2));
    EXPECT_EQ(b.position.z, 10.0f / static_cast<float>(r3 - r4));
    EXPECT_FALSE(b.fixed);
    EXPECT_EQ(b.velocity.lengthSquared(), 0.0f);
}

TEST(Ball, GravityAndFloorBounce) {
    RandomSource random;
    Ball b(random);
    b.applyGravity();
    b.integrate(kDt);
    EXPECT_NEAR(b.velocity.y, -0.3f * kDt, 1e-7f);

    Ball low(random);
    low.position.y = 0.5f;
    low.velocity.y = -2.0f;
    low.applyGravity();
    EXPECT_FLOAT_EQ(low.velocity.y, 1.6f);
    low.velocity.y = 2.0f;
    low.applyGravity();
    EXPECT_FLOAT_EQ(low.velocity.y, 2.0f);
}

TEST(Ball, NodeContactTable) {
    struct Case {
        float distance, newDistance, forceOnNode;
    } cases[] = {
        {0.5f, 0.6f, 0.8f},  // 0.1 deep: onto the surface, 8 x 0.1 outwards
        {0.6f, 0.6f, 0.0f},  // exactly on the surface: untouched
        {0.9f, 0.9f, 0.0f},
    };
    RandomSource random;
    for (const Case& c : cases) {
        Ball b(random);
        b.position.set(0, 0, 0);
        b.force.clear();
        Node n(0, c.distance, 0);
        n.velocity.set(0, -1, 0);
        b.collideNode(&n);
        EXPECT_NEAR(n.position.y, c.newDistance, 1e-6f);
        EXPECT_NEAR(n.force.y, c.forceOnNode, 1e-6f);
        EXPECT_NEAR(b.force.y, -c.forceOnNode, 1e-6f);
        EXPECT_EQ(n.velocity.y, -1.0f);  // velocity is not changed
    }
}

TEST(Ball, ContactMovesPinnedNodesToo) {
    RandomSource random;
    Ball b(random);
    b.position.set(0, 0.3f, 0);
    Node pinned(0, 0, 0.2f);
    ASSERT_TRUE(pinned.fixed);
    b.collideNode(&pinned);
    EXPECT_NEAR(pinned.position.distanceTo(b.position), 0.6f, 1e-6f);
}

TEST(Ball, BallContactTable) {
    struct Case {
        float distance, forceOnB;  // along the direction from A to B
    } cases[] = {
        {1.0f, 20.0f},  // 50 x (1.0 - 0.6), away from A
        {0.5f, -5.0f},  // closer than one radius: towards A
        {1.2f, 0.0f},   // exactly touching: no interaction
        {1.19f, 50.0f * 0.59f},
    };
    RandomSource random;
    for (const Case& c : cases) {
        Ball a(random), b(random);
        a.position.set(0, 2, 0);
        b.position.set(c.distance, 2, 0);
        a.force.clear();
        b.force.clear();
        a.collideBall(&b);
        EXPECT_NEAR(b.force.x, c.forceOnB, 1e-4f) << c.distance;
        EXPECT_NEAR(a.force.x, -c.forceOnB, 1e-4f) << c.distance;
    }
}

}  // namespace

TEST(RandomSource, GivesTheCLibrarySequenceUnseededAndSeeded) {
    // The scenes' balls start where a program using the C library's rand()
    // put them: the same sequence, without touching rand()'s own state.
    for (unsigned seed : {1u, 7u, 12345u}) {
        std::srand(seed);
        RandomSource random(seed);
        for (int i = 0; i < 100000; ++i) ASSERT_EQ(random.next(), std::rand()) << "seed " << seed << " draw " << i;
    }
    RandomSource a, b;
    EXPECT_TRUE(a == b);
    a.next();
    EXPECT_FALSE(a == b);
}
