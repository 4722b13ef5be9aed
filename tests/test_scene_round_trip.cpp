// A scene file written from a plan reads back to the same plan, field by
// field and bit for bit: comparing the written texts alone would miss a
// field the writer drops (a moving obstacle's velocity), since both texts
// would lack it alike. A field added to ScenePlan belongs in samePlan too.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/SceneFile.h"

namespace {

const std::string kGallery = std::string(WOBBLE_SOURCE_DIR) + "/assets/scenes/";

/// Whether two numbers have the same bits (a negative zero is not zero).
template <class T>
bool sameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSame(const Vec3& a, const Vec3& b, const std::string& what) {
    EXPECT_TRUE(sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z))
        << what << ": " << a.x << " " << a.y << " " << a.z << " vs " << b.x << " " << b.y << " " << b.z;
}

void expectSamePlan(const ScenePlan& a, const ScenePlan& b) {
    EXPECT_EQ(a.variant, b.variant);
    EXPECT_TRUE(sameBits(a.friction, b.friction)) << a.friction << " vs " << b.friction;
    EXPECT_EQ(a.camera.given, b.camera.given);
    EXPECT_TRUE(sameBits(a.camera.distance, b.camera.distance));
    EXPECT_TRUE(sameBits(a.camera.height, b.camera.height));
    EXPECT_TRUE(sameBits(a.camera.angle, b.camera.angle));
    ASSERT_EQ(a.settings.size(), b.settings.size());
    for (std::size_t i = 0; i < a.settings.size(); ++i) {
        EXPECT_EQ(a.settings[i].name, b.settings[i].name);
        EXPECT_TRUE(sameBits(a.settings[i].value, b.settings[i].value)) << a.settings[i].name;
    }
    ASSERT_EQ(a.bodies.size(), b.bodies.size());
    for (std::size_t i = 0; i < a.bodies.size(); ++i) {
        const std::string what = "body " + std::to_string(i);
        EXPECT_EQ(a.bodies[i].mesh, b.bodies[i].mesh) << what;
        expectSame(a.bodies[i].at, b.bodies[i].at, what + " at");
        expectSame(a.bodies[i].velocity, b.bodies[i].velocity, what + " velocity");
        EXPECT_EQ(a.bodies[i].pinned, b.bodies[i].pinned) << what;
        EXPECT_EQ(a.bodies[i].selfContact, b.bodies[i].selfContact) << what;
        ASSERT_EQ(a.bodies[i].gas.has_value(), b.bodies[i].gas.has_value()) << what;
        if (a.bodies[i].gas) {
            EXPECT_TRUE(sameBits(*a.bodies[i].gas, *b.bodies[i].gas)) << what;
        }
    }
    ASSERT_EQ(a.obstacles.size(), b.obstacles.size());
    for (std::size_t i = 0; i < a.obstacles.size(); ++i) {
        const Obstacle &p = a.obstacles[i].obstacle, &q = b.obstacles[i].obstacle;
        const std::string what = "obstacle " + std::to_string(i);
        EXPECT_EQ(p.shape, q.shape) << what;
        expectSame(p.center, q.center, what + " center");
        expectSame(p.size, q.size, what + " size");
        expectSame(p.tilt, q.tilt, what + " tilt");
        expectSame(p.velocity, q.velocity, what + " velocity");
        EXPECT_TRUE(sameBits(p.stop, q.stop)) << what << " stop " << p.stop << " vs " << q.stop;
    }
    ASSERT_EQ(a.balls.size(), b.balls.size());
    for (std::size_t i = 0; i < a.balls.size(); ++i) {
        const std::string what = "ball " + std::to_string(i);
        expectSame(a.balls[i].at, b.balls[i].at, what + " at");
        expectSame(a.balls[i].velocity, b.balls[i].velocity, what + " velocity");
        EXPECT_TRUE(sameBits(a.balls[i].radius, b.balls[i].radius)) << what;
    }
}

// Every key away from its default, odd numbers, a negative zero, every
// shape, an obstacle moving until it stops and one moving for ever.
const char* const kEveryKey = R"([world]
variant = "mesh"
friction = 0.3
gravity = 0.0123456789
substeps = 7

[camera]
distance = 11.5
height = -0.0
angle = 33.3

[[body]]
mesh = "a.mesh"
at = [1.1, 2.2, -3.3]
velocity = [0.1, -0.2, 1e-7]
pin = "none"
self-contact = true
gas = 12.75

[[body]]
mesh = "b.mesh"

[[obstacle]]
shape = "box"
center = [0.0, 20.0, 0.0]
size = [4.0, 1.0, 4.0]
tilt = [0.0, 15.0, -7.5]
velocity = [0.0, -0.35, 0.125]
stop = 21.5

[[obstacle]]
shape = "sphere"
center = [3.0, 1.0, 0.0]
size = [1.25, 1.0, 1.0]
velocity = [0.5, 0.0, 0.0]

[[obstacle]]
shape = "capsule"
center = [-3.0, 1.0, 0.0]
size = [0.5, 3.0, 1.0]

[[obstacle]]
shape = "plane"
center = [0.0, -1.0, 0.0]
tilt = [10.0, 0.0, 0.0]

[[ball]]
at = [0.0, 9.0, 0.0]
velocity = [0.0, -1.0, 0.0]
radius = 0.45

[[ball]]
at = [1.0, 12.0, 1.0]
)";

TEST(SceneRoundTrip, EveryFieldReadsBackTheSame) {
    struct Case {
        std::string name, text;
    };
    std::vector<Case> cases = {{"every-key.toml", kEveryKey}};
    for (const char* gallery : {"two-balloons.toml", "press.toml", "rain.toml", "ramp-held.toml", "ramp-slide.toml",
                                "stack.toml", "weather-balloon.toml"}) {
        std::ifstream in(kGallery + gallery);
        cases.push_back({gallery, std::string(std::istreambuf_iterator<char>(in), {})});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScenePlan read, again;
        std::string error;
        ASSERT_TRUE(parseScene(c.text, kGallery + c.name, read, error)) << error;
        ASSERT_TRUE(parseScene(sceneText(read), kGallery + c.name, again, error)) << error << "\n" << sceneText(read);
        expectSamePlan(read, again);
    }
}

// The hand-made scene is read as written: the comparison above compares
// values that are there, not defaults on both sides.
TEST(SceneRoundTrip, TheSceneOfEveryKeyIsReadAsWritten) {
    ScenePlan plan;
    std::string error;
    ASSERT_TRUE(parseScene(kEveryKey, "every-key.toml", plan, error)) << error;
    ASSERT_EQ(plan.obstacles.size(), 4u);
    expectSame(plan.obstacles[0].obstacle.velocity, Vec3(0.0f, -0.35f, 0.125f), "the press's velocity");
    EXPECT_EQ(plan.obstacles[0].obstacle.stop, 21.5);
    EXPECT_TRUE(std::isinf(plan.obstacles[1].obstacle.stop));
    ASSERT_EQ(plan.bodies.size(), 2u);
    EXPECT_FALSE(plan.bodies[0].pinned);
    EXPECT_TRUE(plan.bodies[0].selfContact);
    EXPECT_TRUE(std::signbit(plan.camera.height));
    EXPECT_EQ(plan.settings.size(), 2u);
}

}  // namespace
