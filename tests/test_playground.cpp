// The playground without a window: the model clock, the grab spring, the
// guard, and a recorded session replayed by `wobble run` to the same bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "io/StateFile.h"
#include "model/MeshGenerator.h"
#include "playground/Playground.h"
#include "playground/Settings.h"
#include "tests/TestSupport.h"
#include "tools/CommandLine.h"
#include "tools/RunCommand.h"

namespace {

using playground::Playground;

Body bodyOf(const std::string& asset) {
    MeshParse mesh = loadMeshFile(std::string(WOBBLE_SOURCE_DIR) + "/assets/" + asset);
    EXPECT_TRUE(mesh.body) << mesh.error;
    return mesh.body ? std::move(*mesh.body) : Body();
}

Body balloon() {
    MeshParse mesh = loadMeshFile(std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh");
    EXPECT_TRUE(mesh.body) << mesh.error;
    return mesh.body ? std::move(*mesh.body) : Body();
}

/// Runs `steps` steps, one at a time as the frames would.
void steps(Playground& p, int count) {
    for (int i = 0; i < count; ++i) p.stepOnce();
}

/// A free node near the top of the body, on the viewer's side (+z).
int frontNode(const World& world) {
    int best = -1;
    for (int i = 0; i < world.nodeCount(); ++i) {
        const Node& n = world.nodes()[i];
        if (!n.fixed &&
            (best < 0 || n.position.z + n.position.y > world.nodes()[best].position.z + world.nodes()[best].position.y))
            best = i;
    }
    return best;
}

Vec3 offset(const Vec3& v, float dx, float dy, float dz) { return {v.x + dx, v.y + dy, v.z + dz}; }

/// A scene of each program: its variant and its body.
struct Program {
    const SceneVariant* variant;
    const char* mesh;
};

class Recorded : public testing::TestWithParam<Program> {};

TEST_P(Recorded, SessionReplaysToTheSameBits) {
    TempFile record("", "session.events");
    TempFile state("", "replayed.state");
    std::string error;
    // The body arrives while the playground runs (as an imported model
    // does); the record counts from then.
    Playground p(*GetParam().variant, Body(), "(none)");
    for (int i = 0; i < 25; ++i) p.stepOnce();
    ASSERT_TRUE(p.setBody(bodyOf(GetParam().mesh), GetParam().mesh, error)) << error;
    auto recorder = playground::Recorder::open(record.path(), error);
    ASSERT_TRUE(recorder) << error;
    ASSERT_TRUE(p.record(std::move(recorder), error)) << error;

    steps(p, 120);
    // A drag that pulls the top of the body sideways and up, step by step.
    const int node = frontNode(p.world());
    ASSERT_TRUE(p.grab(node));
    const Vec3 start = p.world().nodes()[node].position;
    for (int i = 1; i <= 30; ++i) {
        p.moveGrab(offset(start, 0.05f * i, 0.02f * i, 0.0f));
        p.stepOnce();
    }
    p.release();
    steps(p, 40);
    // Sliders and keys.
    p.setSetting("stiffness-scale", 1.5);
    p.setSetting("drag", 0.05);
    p.setSetting("gas", p.world().gasConstant * 1.2);
    p.key('g');
    p.key('e');
    p.dropBallAt({1.0f, 6.0f, 0.5f});
    steps(p, 60);
    // The physical terms' switches, and the instruments, which only read.
    p.setSetting("pre-tension-on", 0);
    p.setSetting("outside-pressure-on", 0);
    p.pick(frontNode(p.world()));
    p.key('x');
    steps(p, 20);
    p.setSetting("pre-tension-on", 1);
    steps(p, 10);
    // A reset in the middle, then a second drag held across a pause.
    p.reset();
    steps(p, 90);
    // The camera turned and lowered with the mouse: the record says where
    // the user looked from, and the world knows nothing of it.
    p.camera().angle += 0.5f;
    p.camera().height = 150.0f;
    p.pan() = Vec3(20.0f, -5.0f, 0.0f);
    const Camera turned = p.camera();
    steps(p, 5);
    ASSERT_TRUE(p.grab(frontNode(p.world())));
    p.moveGrab({0.0f, 9.0f, 2.0f});
    steps(p, 20);
    p.key('a');
    steps(p, 15);
    p.release();
    p.setSetting("substeps", 2);
    steps(p, 25);
    // A material slider builds the body again; the gas set above stays.
    const double gas = p.world().gasConstant;
    ASSERT_TRUE(p.setMaterial("mass-per-area", 3.0, error)) << error;
    EXPECT_EQ(p.world().gasConstant, float(gas));
    steps(p, 30);
    // Another body, opened from a file (here, the other program's).
    const char* other = std::string(GetParam().mesh) == "balloon.mesh" ? "meshes/mesh6.txt" : "balloon.mesh";
    ASSERT_TRUE(p.setBody(bodyOf(other), other, error)) << error;
    steps(p, 40);
    p.finishRecord();
    const std::string recorded = stateText(p.world());

    const std::string events = readAll(record.path());
    EXPECT_NE(events.find(" grab "), std::string::npos);
    EXPECT_NE(events.find(" hold "), std::string::npos);
    EXPECT_NE(events.find(" set stiffness-scale 1.5"), std::string::npos);
    EXPECT_NE(events.find(" set pre-tension-on 0\n"), std::string::npos);
    EXPECT_NE(events.find(" set outside-pressure-on 0\n"), std::string::npos);
    EXPECT_NE(events.find(" material mass-per-area 3"), std::string::npos);
    EXPECT_NE(events.find("0 body session.events.body-1.mesh\n"), std::string::npos);
    EXPECT_NE(events.find(" body session.events.body-2.mesh\n"), std::string::npos);
    EXPECT_NE(events.find(" reset\n"), std::string::npos);
    SceneEvent camera;
    camera.kind = EventKind::Camera;
    camera.x = turned.distance;
    camera.y = turned.height;
    camera.z = turned.angle;
    const std::string cameraLine = eventLine(camera);  // "0 camera D H A"
    EXPECT_NE(events.find(cameraLine.substr(1) + "\n"), std::string::npos) << cameraLine;
    SceneEvent pan;
    pan.kind = EventKind::Pan;
    pan.x = 20.0f;
    pan.y = -5.0f;
    const std::string panLine = eventLine(pan);  // "0 pan X Y Z"
    EXPECT_NE(events.find(panLine.substr(1) + "\n"), std::string::npos) << panLine;
    EXPECT_NE(events.find(std::to_string(p.totalSteps() - 25) + " end\n"), std::string::npos);

    // The same path as `wobble run --events FILE --state FILE`, without
    // --steps (the end line gives the count) and without --mesh or
    // --variant: the record names its own.
    CLI::App app("", "wobble");
    setUpWobbleApp(app);
    int status = 0;
    addRunCommand(app, status);
    const std::vector<std::string> args = {"run", "--events", record.path(), "--state", state.path()};
    int rc = -1;
    captureConsole([&] { rc = runCommandLine(app, status, args); });
    ASSERT_EQ(rc, 0);
    const std::string replayed = readAll(state.path());
    ASSERT_FALSE(recorded.empty());
    EXPECT_TRUE(replayed == recorded) << "the replayed state differs from the recorded one";
    for (int n = 1; n <= 2; ++n) std::remove((record.path() + ".body-" + std::to_string(n) + ".mesh").c_str());
}

INSTANTIATE_TEST_SUITE_P(Playground, Recorded,
                         testing::Values(Program{&kJellonaVariant, "balloon.mesh"},
                                         Program{&kMeshVariant, "meshes/mesh6.txt"}));

// The instruments read what the readout reads: the gas law's point is the
// body's volume and inside pressure, and the ledger's is the world's.
TEST(Playground, TheInstrumentsShowTheReadoutsState) {
    Playground p(kJellonaVariant, balloon(), "balloon.mesh");
    steps(p, 150);
    const playground::Readout r = p.readout();
    EXPECT_EQ(r.gas.volume, r.volume);
    EXPECT_EQ(r.gas.inside, r.insidePressure);
    EXPECT_NEAR(double(r.gas.amount), double(r.gas.inside) * r.gas.volume, 1e-4 * r.gas.amount);
    ASSERT_FALSE(p.gasPath().empty());
    EXPECT_EQ(p.gasPath().back().volume, r.volume);
    EXPECT_EQ(r.ledger.now.total(), p.world().energyLedger().now.total());
    // The plot's top line is the total and what was lost, step by step.
    const playground::EnergyPlot plot = playground::energyPlot(p.ledgerHistory());
    ASSERT_EQ(plot.balance.size(), p.ledgerHistory().size());
    const playground::LedgerSample& last = p.ledgerHistory().back();
    EXPECT_FLOAT_EQ(plot.balance.back(), float(last.energies.total() + last.lost));
    // A pick names a node of the body; one it has not picks none.
    p.pick(3);
    EXPECT_EQ(p.readout().picked, 3);
    p.pick(p.world().nodeCount());
    EXPECT_EQ(p.readout().picked, -1);
}

TEST(Playground, GrabSpringPullsTheNodeTowardsItsTarget) {
    Playground p(kJellonaVariant, balloon(), "balloon.mesh");
    steps(p, 150);  // inflated
    const int node = frontNode(p.world());
    ASSERT_TRUE(p.grab(node));
    EXPECT_EQ(p.readout().grabbed, node);
    const Vec3 start = p.world().nodes()[node].position;
    const Vec3 target = offset(start, 1.5f, 0.0f, 0.0f);
    p.moveGrab(target);
    float gap = 1.5f;
    for (int i = 0; i < 30; ++i) {
        p.stepOnce();
        Vec3 d = target;
        d.subtract(p.world().nodes()[node].position);
        gap = std::sqrt(d.lengthSquared());
    }
    // Held against the skin's pull, the node ends much nearer the target
    // than it started, and to the right of where it was.
    EXPECT_LT(gap, 0.5f);
    EXPECT_GT(p.world().nodes()[node].position.x, start.x + 1.0f);
    // Let go, the skin pulls it back.
    const float held = p.world().nodes()[node].position.x;
    p.release();
    EXPECT_EQ(p.readout().grabbed, -1);
    steps(p, 100);
    EXPECT_LT(p.world().nodes()[node].position.x, held - 0.3f);
}

// The same pull moves a body of any mesh about as far: the grab holds the
// same share of a finer body as of the balloon, not one ever lighter node.
TEST(Playground, GrabPullsAFineBodyAsFarAsTheBalloon) {
    /// How far the top front node moves to the right, held 60 steps with
    /// its target `pull` to the right of it, on the inflated body.
    auto moved = [](Body body, float pull) {
        Playground p(kJellonaVariant, std::move(body), "body.mesh");
        steps(p, 150);
        const int node = frontNode(p.world());
        EXPECT_TRUE(p.grab(node));
        const Vec3 start = p.world().nodes()[node].position;
        p.moveGrab(offset(start, pull, 0.0f, 0.0f));
        steps(p, 60);
        EXPECT_EQ(p.readout().blownUpAt, -1);
        return p.world().nodes()[node].position.x - start.x;
    };
    // Within this factor of the balloon's, either way.
    constexpr float kSameFeel = 1.3f;
    for (const float pull : {0.5f, 1.5f}) {
        const float balloonMoved = moved(balloon(), pull);
        EXPECT_GT(balloonMoved, 0.9f * pull);
        // Balloons of the same size and gas, 4 and 16 times as many nodes
        // (the finer one stepped in substeps, as its light nodes need).
        for (const int level : {3, 4}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", pull " + std::to_string(pull));
            BodyMesh fine = makeBalloon(level);
            fine.gas = 8.0f;
            fine.material.substeps = level == 4 ? 4 : 1;
            const float fineMoved = moved(bodyFromText(writeMeshText(fine)), pull);
            EXPECT_GT(fineMoved, balloonMoved / kSameFeel);
            EXPECT_LT(fineMoved, balloonMoved * kSameFeel);
        }
    }
}

// The patch the grab holds: the held node alone on the balloon; on a finer
// body the nodes nearest it, free, of its body, within the share of its mass.
TEST(Playground, GrabPatchIsTheSameShareOfTheBody) {
    World coarse(kJellonaVariant, balloon());
    for (int i = 0; i < coarse.nodeCount(); ++i) {
        if (coarse.nodes()[i].fixed) continue;
        EXPECT_EQ(playground::grabPatch(coarse, i), std::vector<int>{i}) << i;
    }
    BodyMesh mesh = makeBalloon(4);
    mesh.gas = 8.0f;
    World fine(kJellonaVariant, bodyFromText(writeMeshText(mesh)));
    const int held = frontNode(fine);
    const std::vector<int> patch = playground::grabPatch(fine, held);
    double bodyMass = 0.0, patchMass = 0.0, farthest = 0.0;
    for (const Node& n : fine.nodes()) bodyMass += n.mass;
    for (const int i : patch) {
        const Node& n = fine.nodes()[i];
        EXPECT_FALSE(n.fixed);
        patchMass += n.mass;
        farthest = std::max(farthest, double(n.position.distanceTo(fine.nodes()[held].position)));
    }
    EXPECT_EQ(patch.front(), held);
    EXPECT_GT(patch.size(), 8u);  // 2562 nodes: about 16 of them
    EXPECT_LE(patchMass, playground::kGrabShare * bodyMass);
    // No free node outside it is nearer than its farthest.
    for (int i = 0; i < fine.nodeCount(); ++i) {
        if (fine.nodes()[i].fixed || std::find(patch.begin(), patch.end(), i) != patch.end()) continue;
        EXPECT_GE(fine.nodes()[i].position.distanceTo(fine.nodes()[held].position), farthest) << i;
    }
}

TEST(Playground, PinnedNodesCannotBeGrabbed) {
    Playground p(kJellonaVariant, balloon(), "balloon.mesh");
    int pinned = -1;
    for (int i = 0; i < p.world().nodeCount() && pinned < 0; ++i)
        if (p.world().nodes()[i].fixed) pinned = i;
    ASSERT_GE(pinned, 0);
    EXPECT_FALSE(p.grab(pinned));
    EXPECT_FALSE(p.grab(p.world().nodeCount()));
    EXPECT_EQ(p.grabbed(), -1);
}

TEST(Playground, GuardStopsABodyThatBlowsUpAtTheLastGoodState) {
    Playground p(kJellonaVariant, balloon(), "balloon.mesh");
    steps(p, 60);
    // Ten times stiffer springs at four times the step: far past stable.
    p.setSetting("stiffness-scale", 10.0);
    p.setSetting("time-step", 0.2);
    std::string before;
    for (int i = 0; i < 500 && p.readout().blownUpAt < 0; ++i) {
        before = stateText(p.world());
        p.stepOnce();
    }
    const playground::Readout r = p.readout();
    ASSERT_GE(r.blownUpAt, 0) << "the guard never tripped";
    EXPECT_TRUE(r.paused);
    EXPECT_TRUE(r.finite);
    // The state shown is the one before the step that was refused.
    EXPECT_EQ(stateText(p.world()), before);
    const double stable = p.world().stableSubstep();
    EXPECT_LT(stable, 0.2);
    EXPECT_GT(stable, 0.0);
    const std::string& message = p.guardMessage();
    EXPECT_NE(message.find("time step"), std::string::npos) << message;
    char estimate[32];
    std::snprintf(estimate, sizeof estimate, "about %.3g", stable);
    EXPECT_NE(message.find(estimate), std::string::npos) << message;
    // Stepping stays refused until a reset.
    const long long at = r.step;
    p.stepOnce();
    EXPECT_EQ(p.readout().step, at);
    p.reset();
    EXPECT_TRUE(p.guardMessage().empty());
    p.stepOnce();
    EXPECT_EQ(p.readout().step, at + 1);  // the timeline's count goes on after the reset
}

// A large body is judged once per frame: the cheap check of the volume
// after each step, the whole check after the frame's steps. Either way the
// guard shows the state kept at the frame's start.
TEST(Playground, GuardStopsALargeBodyAtTheFramesStart) {
    // Balloon level 5 at the shipped size: nodes too light for the step.
    BodyMesh fine = makeBalloon(5);
    fine.gas = 8.0f;
    Playground p(kJellonaVariant, bodyFromText(writeMeshText(fine)), "fine.mesh");
    ASSERT_GE(p.world().nodeCount(), Playground::kJudgedEachStepBelow);
    // Two frames at a step it takes, then one far past stable.
    p.setSetting("time-step", 0.01);
    p.advance(0.25);  // 15 steps a frame
    p.advance(0.25);
    ASSERT_EQ(p.readout().step, 30);
    ASSERT_EQ(p.readout().blownUpAt, -1);
    p.setSetting("time-step", 0.2);
    std::string frameStart;
    long long startStep = 0;
    for (int frame = 0; frame < 100 && p.readout().blownUpAt < 0; ++frame) {
        frameStart = stateText(p.world());
        startStep = p.readout().step;
        p.advance(0.25);
    }
    const playground::Readout r = p.readout();
    ASSERT_GE(r.blownUpAt, 0) << "the guard never tripped";
    EXPECT_TRUE(r.paused);
    EXPECT_TRUE(r.finite) << "the state shown holds numbers that are not finite";
    EXPECT_TRUE(p.world().isFinite());
    EXPECT_GE(startStep, 30);
    EXPECT_EQ(r.step, startStep);
    EXPECT_GT(r.blownUpAt, startStep);
    EXPECT_TRUE(stateText(p.world()) == frameStart) << "the state shown is not the frame's start";
    const std::string& message = p.guardMessage();
    EXPECT_EQ(message.rfind("Stopped at step " + std::to_string(r.blownUpAt) + ": ", 0), 0u) << message;
    EXPECT_NE(message.find("Showing the last good state kept, step " + std::to_string(startStep) + "."),
              std::string::npos)
        << message;
    // No more steps until a reset, which brings back the body as built.
    p.setPaused(false);
    p.advance(0.25);
    EXPECT_EQ(p.readout().step, startStep);
    p.reset();
    EXPECT_TRUE(p.guardMessage().empty());
    EXPECT_EQ(p.readout().blownUpAt, -1);
    EXPECT_TRUE(p.readout().finite);
}

// The estimate on a body worked out by hand: a regular tetrahedron of unit
// edges whose springs rest at their built length. Each node takes a third
// of three faces of area sqrt(3) / 4 at mass per area m_a and is held by
// three springs of stiffness k_l / 1: the stable substep is
// 2 sqrt(m / (2 K)) for K = 3 k_l (the drag's limit, 2 m / drag, is longer).
TEST(Playground, StableSubstepOfATetrahedronByHand) {
    const double side = 1.0 / std::sqrt(8.0);  // corners of a cube of side 2 * side: unit edges
    BodyMesh tetra;
    tetra.gas = 1.0f;
    tetra.material.restLengthFactor = 1.0f;
    tetra.material.springLinear = 0.03f;
    tetra.material.massPerArea = 2.0f;
    for (const auto& c : {std::array<double, 3>{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}})
        tetra.nodes.push_back({c[0] * side, 2.0 + c[1] * side, c[2] * side});
    tetra.faces = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    Playground p(kJellonaVariant, bodyFromText(writeMeshText(tetra)), "tetra.mesh");
    ASSERT_EQ(p.world().tuning().substeps, 1);
    const double nodeMass = 3.0 * 2.0 * (std::sqrt(3.0) / 4.0) / 3.0;
    const double byHand = 2.0 * std::sqrt(nodeMass / (2.0 * 3.0 * 0.03));
    EXPECT_NEAR(p.world().stableSubstep(), byHand, 1e-5 * byHand);
    // The same estimate as the body's as built, which `wobble mesh check` shows.
    EXPECT_NEAR(p.world().body().stableTimeStep(), byHand, 1e-5 * byHand);

    // Half the stiffness: sqrt(2) times the step.
    p.setSetting("stiffness-scale", 0.5);
    EXPECT_NEAR(p.world().stableSubstep(), byHand * std::sqrt(2.0), 1e-5 * byHand);
}

TEST(Playground, HalfTheStiffnessRaisesTheStableTimeStepBySquareRootOfTwo) {
    // On the balloon as it is stretched after inflating: both stiffnesses of
    // every spring halve, so does its largest k / m.
    Playground p(kJellonaVariant, balloon(), "balloon.mesh");
    steps(p, 100);
    p.setPaused(true);
    const double before = p.world().stableSubstep();
    ASSERT_TRUE(std::isfinite(before));
    p.setSetting("stiffness-scale", 0.5);
    EXPECT_NEAR(p.world().stableSubstep() / before, std::sqrt(2.0), 1e-6);
}

TEST(Playground, AdvanceRunsTheStepsTheClockOwes) {
    Playground p(kJellonaVariant, balloon(), "balloon.mesh");
    p.advance(0.5);
    EXPECT_EQ(p.readout().step, 30);
    p.advance(1.0 / 64.0);  // 0.9375 of a step: owed to the next frame
    EXPECT_EQ(p.readout().step, 30);
    p.advance(1.0 / 64.0);
    EXPECT_EQ(p.readout().step, 31);
    p.advance(10.0);  // a frame long in coming: the model falls behind
    EXPECT_EQ(p.readout().step, 31 + playground::ModelClock::kMaxStepsPerFrame);
    EXPECT_EQ(p.totalSteps(), p.readout().step);

    // Paused, no time is owed: neither while paused nor after.
    p.setPaused(true);
    p.advance(0.5);
    EXPECT_EQ(p.readout().step, 63);
    p.advance(1.0 / 64.0);
    p.setPaused(false);
    p.advance(1.0 / 64.0);
    EXPECT_EQ(p.readout().step, 63);
    p.advance(1.0 / 64.0);
    EXPECT_EQ(p.readout().step, 64);
}

// The title and readout, the time slider and the comparison all show one
// count: the timeline's, through resets, a new material and going back.
TEST(Playground, OneStepCountAfterAResetAndAGoingBack) {
    Playground p(kJellonaVariant, balloon(), "balloon.mesh");
    p.setPaused(true);
    std::string error;
    struct Case {
        const char* what;
        std::function<void()> act;
        long long step;  ///< the timeline's step after it
    };
    const Case cases[] = {
        {"steps", [&] { steps(p, 40); }, 40},
        {"a reset and steps",
         [&] {
             p.reset();
             steps(p, 25);
         },
         65},
        {"a material and steps",
         [&] {
             ASSERT_TRUE(p.setMaterial("mass-per-area", 2.0, error)) << error;
             steps(p, 10);
         },
         75},
        {"back before the reset", [&] { ASSERT_TRUE(p.goTo(30, error)) << error; }, 30},
        {"on past the reset", [&] { ASSERT_TRUE(p.goTo(70, error)) << error; }, 70},
        {"a step back", [&] { ASSERT_TRUE(p.stepBack(error)) << error; }, 69},
        {"a step on through the kept steps", [&] { p.stepOnce(); }, 70},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(p.totalSteps(), c.step) << c.what;
        EXPECT_EQ(p.readout().step, p.totalSteps()) << c.what;
    }
    // A comparison begun after all that counts from the same step.
    p.startCompare();
    EXPECT_EQ(p.compareFrom(), p.readout().step);
    steps(p, 5);
    EXPECT_EQ(p.readout().step, p.compareFrom() + 5);
    EXPECT_EQ(p.readout().step, p.timelineEnd());
}

TEST(ModelClock, StepsDueForTheFramesTimes) {
    using playground::ModelClock;
    // Frame times that are whole binary fractions: the owed steps add up exactly.
    const double f = 1.0 / 64.0;  // 0.9375 of a step at speed 1
    const struct {
        const char* what;
        double speed;
        std::vector<double> seconds;
        std::vector<int> steps;
    } cases[] = {
        {"60 a second, fractions carried to the next frame", 1.0, {f, f, f, f}, {0, 1, 1, 1}},
        {"twice as many at speed 2", 2.0, {f, f}, {1, 2}},
        {"slow motion carries its fractions too", 1.0 / 16.0, {1.0, 1.0}, {3, 4}},
        {"no time and time going back add nothing", 1.0, {f, 0.0, -1.0, f}, {0, 0, 0, 1}},
        // 31.875 steps: 31 run, 0.875 owed; then 32.75: 32 run, 0.75 owed.
        {"32 a frame run in full", 1.0, {17.0 / 32.0, 17.0 / 32.0, f}, {31, 32, 1}},
        // Then 34.625: 32 run, the rest dropped rather than owed.
        {"at most 32 a frame, the rest dropped", 1.0, {17.0 / 32.0, 18.0 / 32.0, f}, {31, 32, 0}},
        {"fast-forward meets the cap", 16.0, {0.125, 0.0}, {32, 0}},
    };
    for (const auto& c : cases) {
        ModelClock clock;
        clock.speed = c.speed;
        std::vector<int> got;
        for (double s : c.seconds) got.push_back(clock.stepsDue(s));
        EXPECT_EQ(got, c.steps) << c.what;
    }
    // A restart (after a pause) forgets the fraction owed.
    ModelClock clock;
    EXPECT_EQ(clock.stepsDue(f), 0);
    clock.restart();
    EXPECT_EQ(clock.stepsDue(f), 0);
}

TEST(ModelClock, SlowerAndFasterHalveAndDoubleWithinTheirBounds) {
    using playground::ModelClock;
    ModelClock clock;
    for (double expected : {0.5, 0.25, 0.125, 1.0 / 16.0, 1.0 / 16.0}) {
        clock.slower();
        EXPECT_EQ(clock.speed, expected);
    }
    for (int i = 0; i < 8; ++i) clock.faster();
    EXPECT_EQ(clock.speed, 16.0);
    EXPECT_EQ(clock.speed, ModelClock::kFastest);
    clock.faster();
    EXPECT_EQ(clock.speed, 16.0);
}

TEST(Playground, MaterialSlidersBuildTheBodyAgainAndSaveIt) {
    Playground p(kJellonaVariant, balloon(), "balloon.mesh");
    const int edgeSprings = p.world().springCount();
    steps(p, 20);

    Material material = p.world().body().material;
    ASSERT_EQ(setMaterialValue(material, "bending", 100.0), "");
    ASSERT_EQ(setMaterialValue(material, "rest-length-factor", 1.0), "");
    std::string error;
    ASSERT_TRUE(p.setMaterial("bending", 100.0, error)) << error;
    ASSERT_TRUE(p.setMaterial("rest-length-factor", 1.0, error)) << error;
    // From its start, with a bending spring across each of its edges; the
    // timeline's count goes on.
    EXPECT_EQ(p.readout().step, 20);
    EXPECT_EQ(p.readout().modelTime, 0.0);
    EXPECT_EQ(p.world().body().material, material);
    EXPECT_EQ(p.world().springCount(), 2 * edgeSprings);

    // The saved text gives the same body with its material.
    const std::string text = p.meshText();
    EXPECT_NE(text.find("MATERIAL"), std::string::npos);
    Playground again(kJellonaVariant, balloon(), "balloon.mesh");
    ASSERT_TRUE(again.loadMesh(text, "saved.mesh", error)) << error;
    EXPECT_EQ(again.world().body().material, material);
    EXPECT_EQ(stateText(again.world()), stateText(p.world()));

    // A value the material cannot take is refused and the body stays.
    EXPECT_FALSE(p.setMaterial("mass-per-area", -1.0, error));
    EXPECT_NE(error.find("mass-per-area"), std::string::npos) << error;
    EXPECT_EQ(p.world().body().material, material);
}

// Records made before the settings had one spelling still replay: the old
// names read as the new ones.
TEST(Events, SettingsReadInEitherSpelling) {
    const std::string mesh = std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh";
    World a(kJellonaVariant, balloon()), b(kJellonaVariant, balloon());
    std::vector<SceneEvent> oldNames, newNames;
    std::string error;
    std::istringstream oldText("0 set stiffnessScale 2\n0 set timeStep 0.03\n0 set nodeGravity 0.1\n");
    std::istringstream newText("0 set stiffness-scale 2\n0 set time-step 0.03\n0 set gravity 0.1\n");
    ASSERT_TRUE(parseEvents(oldText, "old.events", oldNames, error) &&
                playground::checkEvents(oldNames, "old.events", error))
        << error;
    ASSERT_TRUE(parseEvents(newText, "new.events", newNames, error) &&
                playground::checkEvents(newNames, "new.events", error))
        << error;
    playground::playEvents(a, oldNames, 50, [](long long) {});
    playground::playEvents(b, newNames, 50, [](long long) {});
    EXPECT_EQ(a.tuning().stiffnessScale, 2.0f);
    EXPECT_EQ(stateText(a), stateText(b));
    // A name that is no setting is refused with its line.
    std::istringstream wrong("1 g\n3 set wind 2\n");
    std::vector<SceneEvent> events;
    ASSERT_TRUE(parseEvents(wrong, "x.events", events, error));
    EXPECT_FALSE(playground::checkEvents(events, "x.events", error));
    EXPECT_EQ(error.rfind("x.events:2: unknown setting 'wind'", 0), 0u) << error;
}

// A record's body lines name files of the record's own folder only: a
// record cannot make a replay read files elsewhere.
TEST(Events, BodyLinesNameFilesBesideTheRecord) {
    for (const char* line : {"0 body ../balloon.mesh", "0 body /etc/passwd", "0 body .hidden", "0 body a/b.mesh"}) {
        std::istringstream in(std::string(line) + "\n");
        std::vector<SceneEvent> events;
        std::string error;
        EXPECT_FALSE(parseEvents(in, "dir/x.events", events, error)) << line;
        EXPECT_NE(error.find("STEP body FILE"), std::string::npos) << error;
    }
    std::istringstream in("0 body session.events.body-1.mesh\n");
    std::vector<SceneEvent> events;
    std::string error;
    ASSERT_TRUE(parseEvents(in, "dir/x.events", events, error)) << error;
    EXPECT_EQ(events[0].path, "dir/session.events.body-1.mesh");
}

TEST(Events, EveryKindReadsBackFromItsLine) {
    const std::string text =
        "# a comment\n5 g\n7 grab 12 0.5 1.25 -3\n7 hold 0.100000001 2 3\n9 release\n10 set time-step 0.0250000004\n"
        "10 material bending 300\n10 material rest-length-factor 0.20000000298023224\n11 variant mesh\n"
        "11 body b.mesh\n11 drop 1 6 0\n12 camera 150 80 0.800000012\n12 pan 20 -5 0\n12 reset\n40 end\n";
    std::istringstream in(text);
    std::vector<SceneEvent> events;
    std::string error;
    ASSERT_TRUE(parseEvents(in, "x.events", events, error)) << error;
    ASSERT_EQ(events.size(), 14u);
    std::string written = "# a comment\n";
    for (const SceneEvent& e : events) written += eventLine(e) + "\n";
    EXPECT_EQ(written, text);
    EXPECT_EQ(endStep(events), 40);
}

TEST(Events, FaultsNameTheLineAndTheExpectedForm) {
    const struct {
        const char* line;
        const char* expected;
    } cases[] = {
        {"3 grab 1 2 3", "STEP grab NODE X Y Z"},
        {"3 hold 1 2 nan", "STEP hold X Y Z"},
        {"3 camera 300 200", "STEP camera DISTANCE HEIGHT ANGLE"},
        {"3 pan 1 2 inf", "STEP pan X Y Z"},
        {"3 set 2", "STEP set NAME VALUE"},
        {"3 material wind 2", "STEP material NAME VALUE"},
        {"3 variant wind", "STEP variant jellona"},
        {"-1 g", "STEP KEY"},
        {"3 jump", "STEP KEY"},
    };
    for (const auto& c : cases) {
        std::istringstream in(std::string("1 g\n") + c.line + "\n");
        std::vector<SceneEvent> events;
        std::string error;
        EXPECT_FALSE(parseEvents(in, "x.events", events, error)) << c.line;
        EXPECT_EQ(error.rfind("x.events:2: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

}  // namespace

namespace {

/// Values a slider typed into (Ctrl+click) or any other door may hand the
/// playground: each refused by the settings table's one check.
struct RefusedValue {
    const char* setting;
    double value;
};

const RefusedValue kRefusedValues[] = {
    {"time-step", 0.0},        {"time-step", -0.05},  {"substeps", 0.0},      {"substeps", 2.5},
    {"substeps", 1e9},         {"ball-radius", -1.0}, {"ball-mass", 0.0},     {"gas", NAN},
    {"stiffness-scale", 1e39}, {"drag", INFINITY},    {"gravity", -INFINITY}, {"stiffnessScale", NAN},
};

}  // namespace

// The window's sliders set values through the playground, which takes them
// only as acceptsValue takes them (as the events reader, Python and the
// page do): a refused value changes nothing, is not recorded, and says why.
TEST(Playground, ASettingPassesTheSettingsTablesCheckWhicheverDoorItComesThrough) {
    // `untouched` is never asked: `p` must step as it does.
    Playground p(kJellonaVariant, balloon(), "balloon.mesh"), untouched(kJellonaVariant, balloon(), "balloon.mesh");
    for (Playground* q : {&p, &untouched}) {
        q->setPaused(true);
        q->stepOnce();
    }
    for (const RefusedValue& r : kRefusedValues) {
        SCOPED_TRACE(std::string(r.setting) + " " + std::to_string(r.value));
        const double before = p.setting(r.setting);
        std::string why, expected;
        const playground::Setting* setting = playground::findSetting(r.setting);
        ASSERT_NE(setting, nullptr);
        EXPECT_FALSE(playground::acceptsValue(*setting, r.value, expected));
        EXPECT_FALSE(p.setSetting(r.setting, r.value, &why));
        EXPECT_EQ(why, expected);
        EXPECT_EQ(p.setting(r.setting), before);
        p.stepOnce();
        untouched.stepOnce();
        EXPECT_TRUE(stateText(p.world()) == stateText(untouched.world()));
    }
    // What the check takes is taken, and steps as the same value set by an events line.
    std::string why;
    EXPECT_TRUE(p.setSetting("substeps", 3.0, &why)) << why;
    EXPECT_EQ(p.setting("substeps"), 3.0);
    EXPECT_FALSE(p.setSetting("wind", 1.0, &why));
    EXPECT_EQ(why, "unknown setting 'wind'");
}

/// Every action has a key row, the rows of one action agree on who carries
/// it out, and every toggle switches something shown: the keys' table is
/// all the shells, the help and the records read.
TEST(Keys, EveryActionHasARowAndEveryToggleIsShown) {
    using playground::Action;
    using playground::ActionPart;
    for (int a = 0; a <= static_cast<int>(Action::Quit); ++a) {
        const Action action = static_cast<Action>(a);
        const playground::KeyRow* first = playground::findAction(action);
        ASSERT_NE(first, nullptr) << "action " << a << " has no key";
        for (const playground::KeyRow& row : playground::keyTable())
            if (row.action == action) {
                EXPECT_EQ(row.part, first->part) << row.name;
            }
        if (playground::isToggle(action)) {
            EXPECT_EQ(first->part, ActionPart::Display) << first->name;
        }
    }
    for (const playground::ToggleRow& toggle : playground::kToggles) EXPECT_NE(toggle.flag, nullptr);
}
