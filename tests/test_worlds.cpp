// Worlds of several bodies from scene files: bodies that meet without
// passing through each other and keep their momentum, bodies resting on
// obstacles and ramps with and without friction, a press, a skin that
// tears; a scene of one body stepping to the bits of its mesh; the same
// bits on any thread count; bad scene files refused with their line; a
// session on a scene recorded and replayed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "io/SceneFile.h"
#include "io/StateFile.h"
#include "playground/Playground.h"
#include "playground/Scenes.h"
#include "sim/Physics.h"
#include "sim/SceneVariant.h"
#include "sim/World.h"
#include "tests/TestSupport.h"
#include "tests/WorldSupport.h"
#include "tools/CommandLine.h"
#include "tools/RunCommand.h"

namespace {

using playground::LoadedScene;

// Under the programs' rules: the continuous contacts' own collisions are
// held to the laws in test_contacts.cpp.
const char* const kThrown = R"(
[world]
contacts = "programs"
gravity = 0.25
drag = 0
[[body]]
mesh = "balloon.mesh"
at = [-3.0, 0.2, 0.0]
velocity = [2.0, 0.0, 0.0]
pin = "none"
[[body]]
mesh = "balloon.mesh"
at = [3.0, 0.2, 0.3]
velocity = [-1.0, 0.0, 0.0]
pin = "none"
[[ball]]
at = [0.0, 1.0, -7.0]
)";

// Without friction and drag nothing outside the two bodies pushes them
// sideways: the outside pressure, gravity and the floor act up and down.
TEST(Worlds, ThrownBalloonsBounceApartWithoutPassingThroughEachOther) {
    const auto w = start(scene("thrown.toml", kThrown));
    const float before = momentum(*w, 0).x + momentum(*w, 1).x;
    const float oneBody = std::fabs(momentum(*w, 0).x);
    float closest = 1e9f;
    for (int step = 1; step <= 300; ++step) {
        w->step();
        if (step % 3 == 0) {
            ASSERT_EQ(nodesInside(*w, 0, 1), 0) << "step " << step;
            ASSERT_EQ(nodesInside(*w, 1, 0), 0) << "step " << step;
        }
        closest = std::min(closest, centre(*w, 1).x - centre(*w, 0).x);
    }
    const float after = momentum(*w, 0).x + momentum(*w, 1).x;
    EXPECT_NEAR(after, before, 0.01f * oneBody);
    // They met (their centres came closer than two radii of 1.5) and part.
    EXPECT_LT(closest, 3.0f);
    EXPECT_GT(centre(*w, 1).x - centre(*w, 0).x, closest + 1.0f);
    EXPECT_LT(momentum(*w, 0).x, momentum(*w, 1).x);
}

TEST(Worlds, BalloonComesToRestOnABox) {
    const auto w = start(scene("box.toml", R"(
[world]
gravity = 0.25
friction = 0.4
[[body]]
mesh = "balloon.mesh"
at = [0.0, 2.3, 0.0]
pin = "none"
[[obstacle]]
shape = "box"
center = [0.0, 1.0, 0.0]
size = [5.0, 2.0, 5.0]
[[ball]]
at = [0.0, 1.0, -7.0]
)"));
    float deepest = 0.0f;
    for (int step = 0; step < 600; ++step) {
        w->step();
        deepest = std::min(deepest, deepestInObstacles(*w));
    }
    EXPECT_GT(deepest, -1e-3f);
    float lowest = 1e9f;
    for (const Node& n : w->nodes()) lowest = std::min(lowest, n.position.y);
    EXPECT_NEAR(lowest, 2.0f, 0.01f);  // on the box's top, not the floor
    // It rests: the centre rises and falls by less than a tenth over a
    // further 200 steps (the skin still breathes a little).
    float low = 1e9f, high = -1e9f;
    for (int step = 0; step < 200; ++step) {
        w->step();
        low = std::min(low, centre(*w, 0).y);
        high = std::max(high, centre(*w, 0).y);
    }
    EXPECT_LT(high - low, 0.1f);
}

// The ramp is tilted 20 degrees; a jelly needs friction above about 0.36.
TEST(Worlds, JellySlidesDownARampWithoutFrictionAndStaysWithIt) {
    struct Case {
        const char* file;
        bool held;
    };
    for (const Case c : {Case{"ramp-slide.toml", false}, Case{"ramp-held.toml", true}}) {
        SCOPED_TRACE(c.file);
        const auto w = start(scene(c.file));
        float deepest = 0.0f;
        Vec3 early{}, settled{};
        for (int step = 1; step <= 1000; ++step) {
            w->step();
            deepest = std::min(deepest, deepestInObstacles(*w));
            if (step == 300) early = centre(*w, 0);
            if (step == 600) settled = centre(*w, 0);
        }
        EXPECT_GT(deepest, -1e-3f);
        const Vec3 end = centre(*w, 0);
        const float moved = std::hypot(end.x - settled.x, end.y - settled.y);
        if (c.held) {
            EXPECT_LT(moved, 0.01f);
            EXPECT_GT(end.y, 2.0f);  // still on the ramp
        } else {
            EXPECT_LT(end.x, early.x - 1.0f);  // down and off
        }
    }
}

TEST(Worlds, PressFlattensTheCushionWithoutANodePassingIt) {
    const LoadedScene s = scene("press.toml");
    const auto w = start(s);
    const Obstacle& press = s.setup.obstacles.at(0);
    float built = 0.0f;
    for (const Node& n : w->nodes()) built = std::max(built, n.position.y);
    for (int step = 0; step < 200; ++step) {
        w->step();
        const float bottom = press.centerAt(w->time()).y - press.size.y / 2;
        for (const Node& n : w->nodes()) ASSERT_LE(n.position.y, bottom + 1e-3f) << "step " << step;
    }
    float highest = 0.0f;
    for (const Node& n : w->nodes()) highest = std::max(highest, n.position.y);
    EXPECT_LT(highest, 0.7f * built);
    EXPECT_TRUE(w->isFinite());
}

TEST(Worlds, WeatherBalloonRisesSwellsBurstsAndGoesLimp) {
    const auto w = start(scene("weather-balloon.toml"));
    for (int step = 0; step < 200; ++step) w->step();
    const float lowVolume = w->volumeOf(0), lowHeight = centre(*w, 0).y;
    while (w->tornAt(0) < 0 && w->steps() < 3000) w->step();
    ASSERT_GE(w->tornAt(0), 0) << "the skin never tore";
    EXPECT_GT(w->volumeOf(0), 1.3f * lowVolume);
    EXPECT_GT(centre(*w, 0).y, lowHeight + 1.5f);
    const float atTear = w->volumeOf(0);
    for (int step = 0; step < 300; ++step) w->step();
    EXPECT_LT(w->volumeOf(0), 0.3f * atTear);
    // No gas pressure of its own: the outside's at its height.
    EXPECT_EQ(w->insidePressureOf(0), physics::outsidePressure(kJellonaVariant.outsideFactor, centre(*w, 0).y));
    EXPECT_TRUE(w->isFinite());

    // The same balloon whose material never tears keeps its gas.
    LoadedScene tough = scene("weather-balloon.toml");
    for (Body& b : tough.setup.bodies) b.material.burstStrain = 0.0f;
    const auto v = start(tough);
    for (int step = 0; step < 3000; ++step) v->step();
    EXPECT_LT(v->tornAt(0), 0);
    EXPECT_GT(v->volumeOf(0), 1.3f * lowVolume);
}

// A scene file of one body where the mesh file built it runs exactly as
// that mesh file does without a scene.
TEST(Worlds, SceneOfOneBodyGivesTheBitsOfItsMesh) {
    struct Case {
        const SceneVariant* variant;
        const char* mesh;
    };
    for (const Case c : {Case{&kJellonaVariant, "balloon.mesh"}, Case{&kMeshVariant, "meshes/mesh6.txt"}}) {
        SCOPED_TRACE(c.mesh);
        const std::string file = std::string(WOBBLE_SOURCE_DIR) + "/assets/" + c.mesh;
        LoadedScene s;
        std::string error;
        ASSERT_TRUE(playground::loadSceneText("[world]\ncontacts = \"programs\"\nvariant = \"" +
                                                  std::string(c.variant->name) + "\"\n[[body]]\nmesh = \"" + c.mesh +
                                                  "\"\n",
                                              std::string(WOBBLE_SOURCE_DIR) + "/assets/one.toml", s, error))
            << error;
        const auto w = start(s);
        MeshParse mesh = loadMeshFile(file);
        ASSERT_TRUE(mesh.body);
        World plain(*c.variant, std::move(*mesh.body));
        for (int step = 0; step < 300; ++step) {
            w->step();
            plain.step();
        }
        EXPECT_TRUE(stateText(*w) == stateText(plain));
    }
}

// A settled scene starts at step 0 at rest, its inflate ramp done, and
// moves far less in its first steps than the same scene started cold; a
// reset settles it again to the same bits.
TEST(Worlds, SettledSceneStartsAtRest) {
    const std::string stack =
        "[world]\nfriction = 0.8\ngravity = 0.3\n%s[[body]]\nmesh = \"block.mesh\"\npin = "
        "\"none\"\n[[body]]\nmesh = \"block.mesh\"\nat = [0.0, 1.25, 0.0]\npin = \"none\"\n";
    auto text = [&stack](const char* settle) {
        std::string t = stack;
        t.replace(t.find("%s"), 2, settle);
        return t;
    };
    const auto cold = start(scene("cold.toml", text("")));
    const auto settled = start(scene("settled.toml", text("settle = 300\n")));
    EXPECT_EQ(settled->steps(), 0);
    EXPECT_EQ(settled->time(), 0.0);
    for (const Node& n : settled->nodes()) EXPECT_EQ(n.velocity.lengthSquared(), 0.0f);
    const float pressure = settled->pressure;
    const std::string atZero = stateText(*settled);
    auto mostMoved = [](World& w) {
        const Vec3 from[2] = {centre(w, 0), centre(w, 1)};
        float most = 0.0f;
        for (int step = 0; step < 100; ++step) {
            w.step();
            for (int b = 0; b < 2; ++b) most = std::max(most, centre(w, b).distanceTo(from[b]));
        }
        return most;
    };
    const float coldMoved = mostMoved(*cold), settledMoved = mostMoved(*settled);
    EXPECT_EQ(settled->pressure, pressure);  // the ramp was done before step 0
    EXPECT_LT(settledMoved, 0.2f * coldMoved) << settledMoved << " against " << coldMoved;
    settled->reset();
    EXPECT_TRUE(stateText(*settled) == atZero);
}

// A body's own drag replaces the world's for its nodes: with nothing else
// pushing sideways, a body without drag keeps its sideways momentum while
// its neighbour with the world's drag slows.
TEST(Worlds, ABodysOwnDragReplacesTheWorlds) {
    const auto w = start(scene("own-drag.toml", R"(
[world]
drag = 0.3
gravity-on = 0
[[body]]
mesh = "balloon.mesh"
at = [-4.0, 2.0, 0.0]
velocity = [1.0, 0.0, 0.0]
pin = "none"
drag = 0
[[body]]
mesh = "balloon.mesh"
at = [4.0, 2.0, 0.0]
velocity = [1.0, 0.0, 0.0]
pin = "none"
[[ball]]
at = [0.0, 1.0, -9.0]
)"));
    const float own = momentum(*w, 0).x, world = momentum(*w, 1).x;
    for (int step = 0; step < 20; ++step) w->step();
    EXPECT_NEAR(momentum(*w, 0).x, own, 1e-3f * own);
    EXPECT_LT(momentum(*w, 1).x, 0.9f * world);
}

TEST(Worlds, SceneStepsToTheSameBitsOnAnyThreadCount) {
    std::string first;
    for (const int threads : {1, 2, 3}) {
        const auto w = start(scene("stack.toml"));
        w->setThreads(threads, 0);
        for (int step = 0; step < 150; ++step) w->step();
        const std::string state = stateText(*w);
        if (first.empty()) {
            first = state;
            EXPECT_NE(state.find("body 1 block.mesh\n"), std::string::npos);
        } else {
            EXPECT_TRUE(state == first) << threads << " threads";
        }
    }
}

TEST(SceneFiles, BadFilesAreRefusedWithTheirFileAndLine) {
    struct Case {
        const char* text;
        std::string message;
    };
    const Case cases[] = {
        {"[[body]]\nmesh = \"balloon.mesh\"\ncolour = 1\n", "bad.toml:3: unknown key 'colour' in [[body]]"},
        {"[world]\nfriction = \"high\"\n", "bad.toml:2: 'friction' must be a number"},
        {"[[body]]\nat = [0, 0, 0]\n", "bad.toml:1: [[body]] needs a mesh = \"FILE\""},
        {"[[body]]\nmesh = \"nowhere.mesh\"\n", "bad.toml:1: " + kGallery + "nowhere.mesh: cannot be opened"},
        {"[[body]]\nmesh = \"balloon.mesh\"\n[[obstacle]]\nshape = \"sphere\"\ncenter = [1, 1.5, 0]\nsize = [2, 0, "
         "0]\n",
         "bad.toml:1: the body balloon.mesh starts inside the obstacle of line 3"},
        {"[wrld]\n", "bad.toml:1: unknown table 'wrld'"},
        {"[world\n", "bad.toml:1: "},
        {"[[body]]\nmesh = \"balloon.mesh\"\n[[obstacle]]\nshape = \"cone\"\n",
         "bad.toml:4: 'shape' must be \"box\", \"sphere\", \"capsule\" or \"plane\", got \"cone\""},
        {"[[body]]\nmesh = \"balloon.mesh\"\n[[obstacle]]\nsize = [1, -1, 1]\n",
         "bad.toml:4: 'size' must be 0 or more"},
        {"[world]\ngravty = 1\n[[body]]\nmesh = \"balloon.mesh\"\n", "bad.toml:2: unknown key 'gravty' in [world]"},
        {"[[body]]\nmesh = \"balloon.mesh\"\npin = \"top\"\n", "bad.toml:3: 'pin' must be \"floor\" or \"none\""},
        {"[world]\nvariant = \"other\"\n", "bad.toml:2: 'variant' must be \"jellona\" or \"mesh\", got \"other\""},
        {"[[ball]]\nat = [1, 2]\n", "bad.toml:2: 'at' must be an array of three numbers"},
        {"[world]\ngravity = 1e400\n", "bad.toml:2: "},
        {"[[ball]]\nat = [1e39, 2, 0]\n", "bad.toml:2: 'at' must be a finite number, at most 3.4e38"},
        {"[world]\n\"a\\nb\" = 1\n", "bad.toml:2: unknown key 'a\\u000ab' in [world]"},
        {"", "bad.toml:1: a scene needs at least one [[body]]"},
        // Characters beyond ASCII where the TOML library would have to ask
        // whether they are whitespace: a key, after a value, a table's name,
        // after a line-ending backslash in a multi-line string.
        {"# \u00e9 in a comment is read\n[world]\nh\u00f6he = 1\n", "bad.toml:3: a character beyond ASCII"},
        {"[world]\nfriction = 0.4 \u00a7\n", "bad.toml:2: a character beyond ASCII"},
        {"[w\u00f6rld]\n", "bad.toml:1: a character beyond ASCII"},
        {"[world]\nvariant = \"\"\"\\\n\u00a7\"\"\"\n", "bad.toml:3: a character beyond ASCII"},
        {"\xcc\xaa", "bad.toml:1: a character beyond ASCII"},
        {"[world]\nvariant = \"\"\"\\\u00a7\"\"\"\n", "bad.toml:2: a character beyond ASCII"},
        {"[world]\nradius = 8{{'n{\u00e9'\n", "bad.toml:2: "},
        {"[world]\nfriction = 0\"\u00e7a\"\n", "bad.toml:2: a character beyond ASCII"},
        {"[[body]]\nmesh = \"balloon.mesh\"\n[[body]]\nmesh = \"balloon.mesh\"\nat = [0.5, 0.0, 0.0]\n",
         "bad.toml:3: the body balloon.mesh of line 1 starts inside the body balloon.mesh of line 3"},
        {"[[body]]\nmesh = \"balloon.mesh\"\n[[obstacle]]\nshape = \"sphere\"\ncenter = [0, 1.5, 0]\nsize = [0.3, 0, "
         "0]\n",
         "bad.toml:3: the obstacle starts inside the body balloon.mesh of line 1"},
        {"[world]\nsettle = -1\n", "bad.toml:2: 'settle' must be a whole number of steps from 0 to 100000"},
        {"[world]\nsettle = 2.5\n", "bad.toml:2: 'settle' must be a whole number of steps from 0 to 100000"},
        {"[world]\nsettle = 1e9\n", "bad.toml:2: 'settle' must be a whole number of steps from 0 to 100000"},
        {"[[body]]\nmesh = \"balloon.mesh\"\ndrag = 0.6\n", "bad.toml:3: 'drag' must be from 0 to 0.5"},
        {"[[body]]\nmesh = \"balloon.mesh\"\ndrag = -0.1\n", "bad.toml:3: 'drag' must be from 0 to 0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LoadedScene s;
        std::string error;
        EXPECT_FALSE(playground::loadSceneText(c.text, kGallery + "bad.toml", s, error));
        EXPECT_EQ(error.rfind(kGallery + c.message, 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // Beyond ASCII in comments and strings is read as it is.
    const LoadedScene s =
        scene("accents.toml",
              "\xef\xbb\xbf# Ballon \u00e0 l'\u00e9cole\n[[body]]\nmesh = \"balloon.mesh\"  # \u00a7\n"
              "[[ball]]\nat = [0.0, 9.0, 0.0]\n# \u00e7a '\u00e9'\n");
    EXPECT_EQ(s.plan.bodies.size(), 1u);
}

// A scene written out reads back to the same numbers, bit for bit.
TEST(SceneFiles, WrittenSceneReadsBackTheSame) {
    for (const char* name : {"two-balloons.toml", "press.toml", "rain.toml", "ramp-held.toml"}) {
        SCOPED_TRACE(name);
        const LoadedScene s = scene(name);
        ScenePlan again;
        std::string error;
        ASSERT_TRUE(parseScene(sceneText(s.plan), kGallery + name, again, error)) << error;
        EXPECT_EQ(sceneText(again), sceneText(s.plan));
        ASSERT_EQ(again.obstacles.size(), s.plan.obstacles.size());
        for (std::size_t i = 0; i < again.obstacles.size(); ++i) {
            EXPECT_EQ(again.obstacles[i].obstacle.stop, s.plan.obstacles[i].obstacle.stop);
            EXPECT_EQ(again.obstacles[i].obstacle.tilt.z, s.plan.obstacles[i].obstacle.tilt.z);
        }
        ASSERT_EQ(again.bodies.size(), s.plan.bodies.size());
        for (std::size_t i = 0; i < again.bodies.size(); ++i) EXPECT_EQ(again.bodies[i].at.y, s.plan.bodies[i].at.y);
    }
    // A settled start and a body's own drag.
    {
        ScenePlan plan, again;
        std::string error;
        ASSERT_TRUE(
            parseScene("[world]\nsettle = 40\n[[body]]\nmesh = \"balloon.mesh\"\ndrag = 0.125\n[[body]]\n"
                       "mesh = \"balloon.mesh\"\n",
                       "own.toml", plan, error))
            << error;
        ASSERT_TRUE(parseScene(sceneText(plan), "own.toml", again, error)) << error << sceneText(plan);
        EXPECT_EQ(again.settle, 40);
        ASSERT_EQ(again.bodies.size(), 2u);
        EXPECT_EQ(again.bodies[0].drag, std::optional<double>(0.125));
        EXPECT_FALSE(again.bodies[1].drag.has_value());
    }
    // A name with a quote, a backslash and control characters in it.
    ScenePlan odd, again;
    std::string error;
    ASSERT_TRUE(parseScene("[[body]]\nmesh = \"a\\tb\\\"c\\\\d\\ne.mesh\"\n", "odd.toml", odd, error)) << error;
    ASSERT_TRUE(parseScene(sceneText(odd), "odd.toml", again, error)) << error << sceneText(odd);
    EXPECT_EQ(again.bodies.at(0).mesh, "a\tb\"c\\d\ne.mesh");
}

/// A state file without the names of its bodies' meshes.
std::string withoutBodyNames(const std::string& state) {
    std::string kept;
    std::size_t at = 0;
    while (at < state.size()) {
        const std::size_t end = std::min(state.find('\n', at), state.size());
        if (state.compare(at, 5, "body ") != 0) kept.append(state, at, end + 1 - at);
        at = end + 1;
    }
    return kept;
}

// A session on a scene: the record keeps the scene and its bodies beside
// itself, and wobble run replays it to the state the session ended in.
TEST(Worlds, SessionOnASceneReplaysToTheSameBits) {
    TempFile record("", "session.events");
    TempFile state("", "replayed.state");
    std::string error;
    playground::Playground p(kJellonaVariant, Body(), "(none)");
    ASSERT_TRUE(p.setScene(scene("two-balloons.toml"), error)) << error;
    ASSERT_TRUE(p.record(playground::Recorder::open(record.path(), error), error)) << error;
    for (int i = 0; i < 60; ++i) p.stepOnce();
    // Take the second body by a node of its own and pull it up.
    const int node = p.world().rangeOf(1).firstNode + 5;
    ASSERT_TRUE(p.grab(node));
    for (int i = 1; i <= 20; ++i) {
        p.moveGrab({2.0f, 2.0f + 0.1f * i, 0.0f});
        p.stepOnce();
    }
    p.release();
    p.dropBallAt({0.0f, 6.0f, 0.0f});
    p.setSetting("gravity", 0.3);
    for (int i = 0; i < 40; ++i) p.stepOnce();
    ASSERT_TRUE(p.setMaterial("mass-per-area", 2.5, error)) << error;
    EXPECT_EQ(p.world().bodyCount(), 2);
    for (int i = 0; i < 40; ++i) p.stepOnce();
    p.finishRecord();
    const std::string recorded = stateText(p.world());

    const std::string events = readAll(record.path());
    EXPECT_NE(events.find("0 scene session.events.scene-1.toml\n"), std::string::npos) << events;
    CLI::App app("", "wobble");
    setUpWobbleApp(app);
    int status = 0;
    addRunCommand(app, status);
    int rc = -1;
    const Console console = captureConsole([&] {
        rc = runCommandLine(app, status, {"run", "--events", record.path(), "--state", state.path()});
    });
    ASSERT_EQ(rc, 0) << console.err;
    // The numbers agree to the bit; the body lines name the mesh each run
    // read, the gallery's in the session and the copy beside the record.
    EXPECT_TRUE(withoutBodyNames(readAll(state.path())) == withoutBodyNames(recorded))
        << "the replayed state differs from the recorded one";
    for (const char* beside : {".scene-1.toml", ".scene-1.body-1.mesh", ".scene-1.body-2.mesh"})
        EXPECT_EQ(std::remove((record.path() + beside).c_str()), 0) << beside;
}

}  // namespace
