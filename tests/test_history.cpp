// Time in the learner's hands: a world's state kept and put back to the
// bit, the playground's timeline (back, forward, a new history from a
// change back in time), rewind lines in events files and their replay.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io/MeshFile.h"
#include "io/StateFile.h"
#include "playground/History.h"
#include "playground/Playground.h"
#include "sim/Material.h"
#include "tests/TestSupport.h"
#include "tools/CommandLine.h"
#include "tools/RunCommand.h"

namespace {

using playground::Playground;

Body asset(const std::string& name) {
    MeshParse mesh = loadMeshFile(std::string(WOBBLE_SOURCE_DIR) + "/assets/" + name);
    EXPECT_TRUE(mesh.body) << mesh.error;
    return mesh.body ? std::move(*mesh.body) : Body();
}

/// The balloon with the import's material: bending springs and the skin contact.
Body materialBalloon() {
    Body body = asset("balloon.mesh");
    Material m = body.material;
    EXPECT_EQ(setMaterialValue(m, "bending", 300.0), "");
    EXPECT_EQ(setMaterialValue(m, "rest-length-factor", 1.0), "");
    return rebuildBody(body, m);
}

std::vector<SceneEvent> eventsOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<SceneEvent> events;
    std::string error;
    EXPECT_TRUE(parseEvents(in, "x.events", events, error)) << error;
    return events;
}

struct StateCase {
    const char* name;
    const SceneVariant* variant;
    Body (*body)();
};

Body balloonBody() { return asset("balloon.mesh"); }
Body cushionBody() { return asset("meshes/mesh6.txt"); }

class WorldStates : public testing::TestWithParam<StateCase> {};

// Balls in flight and on the skin, contact forces carried into the next
// step, the inflate ramp turned, the random source drawn, the tuning
// changed: a restored world shows the same state and steps on to the same
// bits as one that never went back.
TEST_P(WorldStates, RestoreGivesTheSameBitsAndStepsOnAlike) {
    World world(*GetParam().variant, GetParam().body());
    for (int s = 0; s < 140; ++s) {
        if (s % 20 == 0) world.dropBall();
        if (s == 50) world.kick(12, Vec3(0.0f, 0.5f, 0.0f));
        if (s == 70) world.inflating = !world.inflating;
        world.step();
    }
    const WorldState kept = world.saveState();
    const std::string keptText = stateText(world);
    WorldTuning t = world.tuning();
    t.stiffnessScale = 1.3f;
    t.ballRadius = 0.8f;
    world.setTuning(t);
    world.dropBall();
    for (int s = 0; s < 60; ++s) world.step();
    const std::string later = stateText(world);
    ASSERT_NE(later, keptText);

    // Far from where it was: reset, more balls, other values.
    world.reset();
    world.dropBall();
    world.step();
    ASSERT_TRUE(world.restoreState(kept));
    EXPECT_EQ(stateText(world), keptText);
    EXPECT_EQ(world.tuning(), kept.tuning);
    world.setTuning(t);
    world.dropBall();
    for (int s = 0; s < 60; ++s) world.step();
    EXPECT_TRUE(stateText(world) == later) << "stepping on from the restored state gave other bits";
}

INSTANTIATE_TEST_SUITE_P(History, WorldStates,
                         testing::Values(StateCase{"balloon", &kJellonaVariant, balloonBody},
                                         StateCase{"cushion", &kMeshVariant, cushionBody},
                                         StateCase{"material", &kJellonaVariant, materialBalloon}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(History, AStateOfAnotherBodyIsRefused) {
    World balloon(kJellonaVariant, asset("balloon.mesh"));
    World cushion(kMeshVariant, asset("meshes/mesh6.txt"));
    const std::string before = stateText(balloon);
    EXPECT_FALSE(balloon.restoreState(cushion.saveState()));
    EXPECT_EQ(stateText(balloon), before);
}

/// A session on the balloon that does a little of everything, one step
/// at a time; `at[s]` is the state shown at step s of the timeline, once
/// everything done at s is done.
struct Session {
    Playground p{kJellonaVariant, asset("balloon.mesh"), "balloon.mesh"};
    std::map<long long, std::string> at;

    void step() {
        at[p.totalSteps()] = stateText(p.world());
        p.stepOnce();
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }
    void play() {
        p.setPaused(true);
        steps(40);
        p.key('g');
        steps(30);
        ASSERT_TRUE(p.grab(12));
        p.moveGrab({1.0f, 5.0f, 1.0f});
        steps(20);
        p.release();
        p.setSetting("stiffness-scale", 1.4);
        p.key('e');
        steps(45);
        p.reset();  // the scene starts again, the timeline's count goes on
        p.key('g');
        steps(35);
        std::string error;
        ASSERT_TRUE(p.setMaterial("mass-per-area", 2.5, error)) << error;
        steps(40);
        at[p.totalSteps()] = stateText(p.world());
    }
};

TEST(History, BackAndForthGivesTheStatesAsTheyWere) {
    Session s;
    s.play();
    const long long end = s.p.totalSteps();
    ASSERT_EQ(end, 210);
    std::string error;
    // Back across a material change, a reset, a setting and a drag, to
    // steps on and between snapshots; then forward again to the end.
    for (const long long step : {200LL, 150LL, 121LL, 90LL, 60LL, 31LL, 0LL, 75LL, 209LL, 210LL}) {
        ASSERT_TRUE(s.p.goTo(step, error)) << error;
        EXPECT_EQ(s.p.totalSteps(), step);
        EXPECT_TRUE(stateText(s.p.world()) == s.at[step]) << "step " << step;
    }
    // Frame by frame back, then stepping on through the kept future.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.p.stepBack(error)) << error;
    EXPECT_TRUE(stateText(s.p.world()) == s.at[205]);
    EXPECT_EQ(s.p.readout().step, 205);  // the timeline's count, across the reset and the material change
    for (int i = 0; i < 5; ++i) s.p.stepOnce();
    EXPECT_EQ(s.p.timelineEnd(), end) << "stepping through the kept future is no change";
    EXPECT_TRUE(stateText(s.p.world()) == s.at[end]);
    // Running the clock goes through the future too.
    ASSERT_TRUE(s.p.goTo(100, error)) << error;
    s.p.setPaused(false);
    for (int frame = 0; frame < 20; ++frame) s.p.advance(1.0 / 6.0);  // ten steps a frame
    EXPECT_EQ(s.p.totalSteps(), 300);
    s.p.setPaused(true);
    ASSERT_TRUE(s.p.goTo(end, error)) << error;
    EXPECT_TRUE(stateText(s.p.world()) == s.at[end]);
}

TEST(History, AChangeBackInTimeStartsANewHistory) {
    Session s;
    s.play();
    std::string error;
    ASSERT_TRUE(s.p.goTo(100, error)) << error;
    s.p.key('r');
    EXPECT_EQ(s.p.timelineEnd(), 100) << "the old future goes with a change";
    // The new history goes as a world that had that change at step 100.
    ASSERT_TRUE(s.p.goTo(60, error)) << error;
    EXPECT_TRUE(stateText(s.p.world()) == s.at[60]);
}

TEST(History, TooFarBackIsRefusedSayingHowFarItCanGo) {
    Playground p(kJellonaVariant, asset("balloon.mesh"), "balloon.mesh");
    p.setPaused(true);
    for (int i = 0; i < 1500; ++i) p.stepOnce();
    // At least 600 steps back, and not much more.
    EXPECT_LE(p.earliestStep(), 1500 - 600);
    EXPECT_GT(p.earliestStep(), 1500 - 600 - p.timeline().every());
    std::string error;
    const long long earliest = p.earliestStep();
    EXPECT_FALSE(p.goTo(earliest - 1, error));
    EXPECT_EQ(p.totalSteps(), 1500);
    EXPECT_NE(error.find("too far back: it can go back " + std::to_string(1500 - earliest) + " steps"),
              std::string::npos)
        << error;
    EXPECT_TRUE(p.goTo(earliest, error)) << error;

    // A short time step keeps 10 model time units, more than 600 steps.
    Playground fine(kJellonaVariant, asset("balloon.mesh"), "balloon.mesh");
    fine.setPaused(true);
    fine.setSetting("time-step", 0.005);
    for (int i = 0; i < 2500; ++i) fine.stepOnce();
    EXPECT_LE(fine.earliestStep(), 2500 - 2000);
    EXPECT_GE(fine.timeline().timeBack(), 10.0);
    EXPECT_LE(fine.timeline().snapshotCount(), playground::History::kPlayground.snapshots);
}

TEST(History, RecordWithARewindReplaysToThePlaygroundsState) {
    TempFile record("", "rewound.events");
    TempFile state("", "rewound.state");
    std::string error;
    Playground p(kJellonaVariant, asset("balloon.mesh"), "balloon.mesh");
    auto recorder = playground::Recorder::open(record.path(), error);
    ASSERT_TRUE(recorder) << error;
    ASSERT_TRUE(p.record(std::move(recorder), error)) << error;
    p.setPaused(true);
    for (int i = 0; i < 90; ++i) p.stepOnce();
    p.key('g');
    p.setSetting("drag", 0.08);
    for (int i = 0; i < 60; ++i) p.stepOnce();
    // Back 50 steps and on a different way; then back again and only stepping on.
    ASSERT_TRUE(p.goTo(100, error)) << error;
    p.key('e');
    p.setSetting("gas", 9.0);
    for (int i = 0; i < 40; ++i) p.stepOnce();
    ASSERT_TRUE(p.goTo(130, error)) << error;
    for (int i = 0; i < 5; ++i) p.stepOnce();
    // The session ends back in time: the record ends there too.
    ASSERT_TRUE(p.goTo(120, error)) << error;
    p.finishRecord();
    const std::string shown = stateText(p.world());

    const std::string events = readAll(record.path());
    EXPECT_NE(events.find("\n150 rewind 50\n100 e\n"), std::string::npos) << events;
    EXPECT_NE(events.find("\n140 rewind 20\n120 end\n"), std::string::npos) << events;

    CLI::App app("", "wobble");
    setUpWobbleApp(app);
    int status = 0;
    addRunCommand(app, status);
    int rc = -1;
    captureConsole([&] {
        rc = runCommandLine(app, status, {"run", "--events", record.path(), "--state", state.path()});
    });
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(readAll(state.path()) == shown) << "the replayed state differs from the playground's";
    std::remove((record.path() + ".body-1.mesh").c_str());
}

// What a rewind undoes is as if it never happened: the kick at 100 is gone,
// the ball of step 0 and the deflate of step 30 stay, and the next lines
// count on from step 50.
TEST(History, ARewindUndoesWhatCameAfterItsStep) {
    auto run = [](const std::string& text, long long steps) {
        World world(kJellonaVariant, asset("balloon.mesh"));
        playground::playEventsWithRewinds(world, eventsOf(text), steps, {});
        return stateText(world);
    };
    const std::string direct = run("0 g\n30 a\n60 r\n", 200);
    EXPECT_TRUE(run("0 g\n100 e\n30 a\n150 rewind 100\n60 r\n", 200) == direct);
    EXPECT_TRUE(run("0 g\n30 a\n100 e\n150 rewind 100\n55 e\n70 rewind 20\n60 r\n", 200) == direct);
    // The state it goes back to has everything done at that step.
    EXPECT_TRUE(run("0 g\n30 a\n100 e\n150 rewind 50\n", 100) == run("0 g\n30 a\n100 e\n", 100));
}

TEST(History, RewindLinesOutOfTheirHistoryAreRefused) {
    const struct {
        const char* text;
        int line;
        const char* says;
    } cases[] = {
        {"1 g\n300 rewind 400\n", 2, "rewind 400 goes back past the start of the run"},
        {"1 g\n300 rewind 0\n", 2, "STEP rewind N"},
        {"300 rewind 100\n150 g\n", 2, "step 150 comes before step 200, where the rewind of line 1 went back to"},
        {"1 g\n320 e\n300 rewind 100\n", 2, "step 320 comes after the rewind at step 300 on line 3"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        std::vector<SceneEvent> events;
        std::string error;
        EXPECT_FALSE(parseEvents(in, "x.events", events, error)) << c.text;
        EXPECT_EQ(error.rfind("x.events:" + std::to_string(c.line) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // Each history is sorted on its own, the rewind closing its own.
    const std::vector<SceneEvent> events = eventsOf("20 g\n10 e\n30 rewind 25\n9 a\n5 r\n");
    std::string lines;
    for (const SceneEvent& e : events) lines += eventLine(e) + "\n";
    EXPECT_EQ(lines, "10 e\n20 g\n30 rewind 25\n5 r\n9 a\n");
}

}  // namespace

namespace {

/// The balloon stepped `count` steps one at a time, a ball dropped after 30.
void prelude(Playground& p, int count) {
    p.setPaused(true);
    for (int i = 0; i < count; ++i) {
        if (i == 30) p.key('g');
        p.stepOnce();
    }
}

/// What the user does to the world in the comparison: a ball, a kick, a drag.
void actions(Playground& p) {
    p.key('g');
    for (int i = 0; i < 40; ++i) p.stepOnce();
    p.key('e');
    ASSERT_TRUE(p.grab(12));
    p.moveGrab({0.5f, 5.0f, 1.0f});
    for (int i = 0; i < 20; ++i) p.stepOnce();
    p.release();
    for (int i = 0; i < 40; ++i) p.stepOnce();
}

struct CompareCase {
    const char* name;
    /// The change made to the run once the copy is frozen.
    void (*change)(Playground& p);
    /// What the copy does meanwhile.
    void (*without)(Playground& p);
};

class Comparison : public testing::TestWithParam<CompareCase> {};

// The two runs of a comparison are the runs of two playgrounds that did the
// same, one with the change and one without.
TEST_P(Comparison, TheTwoRunsAreTwoSeparateRuns) {
    Playground both(kJellonaVariant, asset("balloon.mesh"), "balloon.mesh");
    prelude(both, 100);
    both.startCompare();
    GetParam().change(both);
    actions(both);
    ASSERT_TRUE(both.comparing());
    ASSERT_EQ(both.ghostLostAt(), -1);

    Playground changed(kJellonaVariant, asset("balloon.mesh"), "balloon.mesh");
    prelude(changed, 100);
    GetParam().change(changed);
    actions(changed);
    Playground unchanged(kJellonaVariant, asset("balloon.mesh"), "balloon.mesh");
    prelude(unchanged, 100);
    GetParam().without(unchanged);
    actions(unchanged);

    EXPECT_TRUE(stateText(both.world()) == stateText(changed.world())) << "the run is not the changed run";
    EXPECT_TRUE(stateText(*both.ghost()) == stateText(unchanged.world())) << "the copy is not the unchanged run";
    EXPECT_NE(stateText(changed.world()), stateText(unchanged.world()));
    // Both plots, a point per step of each.
    EXPECT_EQ(both.ghostHistory().size(), both.history().size());
    EXPECT_EQ(both.ghostHistory().back().volume, unchanged.world().volume);
}

INSTANTIATE_TEST_SUITE_P(History, Comparison,
                         testing::Values(CompareCase{"setting",
                                                     [](Playground& p) { p.setSetting("stiffness-scale", 2.0); },
                                                     [](Playground&) {}},
                                         // A material starts both runs again from the start of their bodies.
                                         CompareCase{"material",
                                                     [](Playground& p) {
                                                         std::string error;
                                                         EXPECT_TRUE(p.setMaterial("bending", 100.0, error)) << error;
                                                     },
                                                     [](Playground& p) { p.reset(); }},
                                         CompareCase{"gas_later",
                                                     [](Playground& p) {
                                                         for (int i = 0; i < 15; ++i) p.stepOnce();
                                                         p.setSetting("gas", 5.0);
                                                     },
                                                     [](Playground& p) {
                                                         for (int i = 0; i < 15; ++i) p.stepOnce();
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keeping the copy makes the run what the copy was, and the record says so:
// a rewind to before the comparison, then the copy's own history.
TEST(History, KeepingTheCopyReplaysToItsBits) {
    TempFile record("", "compare.events");
    TempFile state("", "compare.state");
    std::string error;
    Playground p(kJellonaVariant, asset("balloon.mesh"), "balloon.mesh");
    auto recorder = playground::Recorder::open(record.path(), error);
    ASSERT_TRUE(recorder) << error;
    ASSERT_TRUE(p.record(std::move(recorder), error)) << error;
    prelude(p, 80);
    p.key('a');  // at the comparison's first step, before it: the copy has it too
    p.startCompare();
    p.setSetting("drag", 0.2);
    p.setSetting("stiffness-scale", 0.5);
    actions(p);
    const std::string copy = stateText(*p.ghost());
    ASSERT_TRUE(p.canKeepCopy());
    p.endCompare(true);
    EXPECT_FALSE(p.comparing());
    EXPECT_TRUE(stateText(p.world()) == copy) << "the run kept is not the copy";
    EXPECT_EQ(p.totalSteps(), 180);
    EXPECT_EQ(p.setting("drag"), Playground(kJellonaVariant, asset("balloon.mesh"), "x").setting("drag"));
    for (int i = 0; i < 10; ++i) p.stepOnce();
    p.finishRecord();
    const std::string shown = stateText(p.world());
    EXPECT_NE(readAll(record.path()).find("\n180 rewind 101\n"), std::string::npos) << readAll(record.path());

    CLI::App app("", "wobble");
    setUpWobbleApp(app);
    int status = 0;
    addRunCommand(app, status);
    int rc = -1;
    captureConsole([&] {
        rc = runCommandLine(app, status, {"run", "--events", record.path(), "--state", state.path()});
    });
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(readAll(state.path()) == shown) << "the replayed state differs from the playground's";
    std::remove((record.path() + ".body-1.mesh").c_str());

    // Keeping the run leaves it as it is.
    p.startCompare();
    p.setSetting("gas", 6.0);
    for (int i = 0; i < 10; ++i) p.stepOnce();
    const std::string run = stateText(p.world());
    p.endCompare(false);
    EXPECT_TRUE(stateText(p.world()) == run);
    EXPECT_EQ(p.setting("gas"), 6.0);
}

// A changed run that blows up ends the comparison: the copy goes on.
TEST(History, ARunThatBlowsUpLeavesTheCopy) {
    Playground p(kJellonaVariant, asset("balloon.mesh"), "balloon.mesh");
    prelude(p, 60);
    p.startCompare();
    p.setSetting("stiffness-scale", 10.0);
    p.setSetting("time-step", 0.2);
    for (int i = 0; i < 500 && p.comparing(); ++i) p.stepOnce();
    ASSERT_FALSE(p.comparing()) << "the changed run never blew up";
    EXPECT_NE(p.compareNotice().find("the copy, with the values before, was kept"), std::string::npos);
    EXPECT_EQ(p.readout().blownUpAt, -1);
    EXPECT_TRUE(p.world().isFinite());
    Playground unchanged(kJellonaVariant, asset("balloon.mesh"), "balloon.mesh");
    prelude(unchanged, static_cast<int>(p.totalSteps()));
    EXPECT_TRUE(stateText(p.world()) == stateText(unchanged.world())) << "the run kept is not the copy";
}

}  // namespace

namespace {

/// The world of a scene file: a free balloon that tears once its gas is
/// raised, and a box sliding in on its own clock.
const char* const kTearingScene = R"([world]
contacts = "continuous"
gravity = 0.02

[[body]]
mesh = "weather.mesh"
pin = "none"

[[obstacle]]
shape = "box"
center = [7.0, 1.0, 0.0]
size = [1.0, 1.0, 1.0]
velocity = [-0.4, 0.0, 0.0]
)";

/// Everything of a world's state a step reads, as text: the state file's
/// lines, and the gas, the tear, the model time and the obstacle's place.
std::string wholeState(const World& w) {
    std::ostringstream out;
    out.precision(9);
    out << stateText(w) << "gas " << w.gasOf(0) << " torn " << w.tornAt(0) << " time " << w.time();
    for (const Obstacle& o : w.obstacles()) {
        const Vec3 c = o.centerAt(w.time());
        out << " obstacle " << c.x << " " << c.y << " " << c.z;
    }
    return out.str();
}

}  // namespace

// Going back in a world of a scene file gives its states to the bit across
// what changes it besides the step: the gas raised, the skin tearing (its
// gas let out, the body limp) and an obstacle moving on the world's clock;
// going forward again steps through them to the state it left.
TEST(History, AScenesWorldGoesBackToTheBitAcrossAGasChangeATearAndAMovingObstacle) {
    playground::LoadedScene scene;
    std::string error;
    ASSERT_TRUE(playground::loadSceneText(kTearingScene, std::string(WOBBLE_SOURCE_DIR) + "/assets/scenes/rewind.toml",
                                          scene, error))
        << error;
    Playground p(kJellonaVariant, asset("balloon.mesh"), "balloon.mesh");
    ASSERT_TRUE(p.setScene(scene, error)) << error;
    p.setPaused(true);
    std::map<long long, std::string> at;
    auto step = [&] {
        at[p.totalSteps()] = wholeState(p.world());
        p.stepOnce();
    };
    for (int s = 0; s < 20; ++s) step();
    const long long gasChange = p.totalSteps();
    p.setSetting("gas", 4.0 * p.setting("gas"));
    for (int s = 0; s < 300 && p.world().tornAt(0) < 0; ++s) step();
    ASSERT_GE(p.world().tornAt(0), 0) << "the skin never tore";
    const long long tear = p.totalSteps();
    for (int s = 0; s < 30; ++s) step();
    const long long end = p.totalSteps();
    at[end] = wholeState(p.world());
    ASSERT_NE(at[gasChange].substr(at[gasChange].find(" obstacle ")), at[end].substr(at[end].find(" obstacle ")))
        << "the obstacle did not move";

    for (const long long s : {tear - 1, gasChange, gasChange + 1, tear, end - 5, 3LL, tear + 1, end}) {
        SCOPED_TRACE("step " + std::to_string(s));
        ASSERT_TRUE(p.goTo(s, error)) << error;
        EXPECT_TRUE(wholeState(p.world()) == at[s]);
    }
    // Back before the gas change and forward again along the kept future.
    ASSERT_TRUE(p.goTo(gasChange - 2, error)) << error;
    while (p.timeline().now() < end) p.stepOnce();
    EXPECT_TRUE(wholeState(p.world()) == at[end]);
}
