// The energy ledger, the switches of the physical terms and the forces on a
// node, on bodies small enough to work out by hand: every energy of a
// tetrahedron against its formula, each switch zeroing its term (and
// giving back the same bits when switched on again), the ledger's balance
// in closed runs shrinking with the step, what a kick puts in, a world of
// two bodies summing both, and a node's forces adding up to what the step
// integrates.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "io/StateFile.h"
#include "playground/Settings.h"
#include "sim/Physics.h"
#include "tests/TestSupport.h"

namespace {

struct P {
    double x, y, z;
};
P operator-(const P& a, const P& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const P& a, const P& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P cross(const P& a, const P& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(const P& a) { return std::sqrt(dot(a, a)); }
P at(const World& w, int i) {
    const Vec3& p = w.nodes()[i].position;
    return {p.x, p.y, p.z};
}

Body tetrahedron() { return bodyFromText(tetrahedronText()); }

Body balloon() {
    MeshParse mesh = loadMeshFile(std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh");
    EXPECT_TRUE(mesh.body) << mesh.error;
    return mesh.body ? std::move(*mesh.body) : Body();
}

void setSetting(World& w, const char* name, double value) {
    const playground::Setting* s = playground::findSetting(name);
    ASSERT_NE(s, nullptr) << name;
    s->set(w, value);
}

// ---------------------------------------------------------------- by hand

/// Every energy of the tetrahedron as built and kicked, from the formulas
/// written out here: springs resting at a fifth of their built length with
/// k1 = 0.03 / rest and k2 = (0.1 / rest)^2, the gas's amount 1 * 0.3 * 7
/// against the floor's outside pressure 0.4 * 7, the outside pressure
/// 7 (0.4 - y / 20) integrated over the tetrahedron (a linear pressure's
/// mean is its value at the centroid), gravity 0.08 on the nodes and 0.3
/// on jellona's first ball at height 8.
TEST(Energy, EveryTermOfATetrahedronIsItsHandComputation) {
    World w(kJellonaVariant, tetrahedron());
    w.kick(0, Vec3(0.5f, 0.0f, 0.0f));
    w.kick(2, Vec3(0.0f, 0.3f, -0.2f));
    const Body& b = w.body();

    double kinetic = 0.0, gravity = 0.0, spring = 0.0;
    for (int i = 0; i < 4; ++i) {
        const Vec3& v = w.nodes()[i].velocity;
        kinetic += 0.5 * b.masses[i] * (double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
        gravity += b.masses[i] * double(0.08f) * at(w, i).y;
    }
    const Ball& ball = w.balls()[0];
    gravity += double(ball.mass) * double(0.3f) * ball.position.y;
    for (const Body::Link& l : b.springs) {
        const double built = length(at(w, l.a) - at(w, l.b));
        const double rest = 0.2 * built, e = built - rest;
        spring += 0.5 * (0.03 / rest) * e * e + (0.1 / rest) * (0.1 / rest) * e * e * e / 3.0;
    }
    const P a = at(w, 0), q = at(w, 1), c = at(w, 2), d = at(w, 3);
    const double volume = std::fabs(dot(q - a, cross(c - a, d - a))) / 6.0;
    const double amount = 1.0 * 0.3 * 7.0;
    const double gas = amount * std::log(amount / (0.4 * 7.0 * volume));
    const double centroidHeight = (a.y + q.y + c.y + d.y) / 4.0;
    const double outside = 7.0 * (0.4 - centroidHeight / 20.0) * volume;

    const Energies e = w.energies();
    const struct {
        const char* term;
        double measured, byHand;
    } terms[] = {{"kinetic", e.kinetic, kinetic},
                 {"gravity", e.gravity, gravity},
                 {"springs", e.spring, spring},
                 {"gas", e.gas, gas},
                 {"outside", e.outside, outside}};
    for (const auto& t : terms) EXPECT_NEAR(t.measured, t.byHand, 1e-5 * std::fabs(t.byHand) + 1e-9) << t.term;
    EXPECT_DOUBLE_EQ(e.total(), e.kinetic + e.spring + e.gravity + e.gas + e.outside);
}

/// The outside pressure's energy of a face leans on its corners as its
/// gradient says: against the face's energy moved a little each way.
TEST(Energy, TheOutsideEnergysGradientIsItsSlope) {
    const double faces[][3][3] = {{{0.0, 1.0, 0.0}, {1.0, 1.5, 0.2}, {0.3, 2.5, 1.0}},
                                  {{-1.0, 0.1, 0.4}, {0.5, 3.0, -0.7}, {0.2, 0.0, 1.5}},
                                  {{2.0, 7.5, 0.0}, {2.5, 8.5, 1.0}, {1.0, 7.9, -1.0}}};  // across the height of 8
    for (const auto& face : faces) {
        double g[3][3];
        physics::outsideEnergyGradient(7.0, face, g);
        const double h = 1e-6;
        for (int corner = 0; corner < 3; ++corner)
            for (int axis = 0; axis < 3; ++axis) {
                double p[3][3];
                for (int k = 0; k < 3; ++k) std::copy(face[k], face[k] + 3, p[k]);
                auto energy = [&] {
                    struct Corner {
                        double x, y, z;
                    };
                    return physics::outsideEnergyShare(7.0, Corner{p[0][0], p[0][1], p[0][2]},
                                                       Corner{p[1][0], p[1][1], p[1][2]},
                                                       Corner{p[2][0], p[2][1], p[2][2]});
                };
                p[corner][axis] += h;
                const double up = energy();
                p[corner][axis] -= 2 * h;
                const double down = energy();
                EXPECT_NEAR(g[corner][axis], (up - down) / (2 * h), 1e-6) << "corner " << corner << " axis " << axis;
            }
    }
}

// ---------------------------------------------------------------- switches

/// The switches sit inside their formulas: on, the gas law and the springs'
/// rest length give the bits they always gave; off, a flat or inverted body
/// has no gas pressure (not 0 / 0) and a spring rests at its built length.
TEST(Energy, SwitchedFormulasKeepTheirBitsOnAndHoldAtTheEdges) {
    for (const float volume : {2.5f, 1e-30f, 0.0f, -0.0f, -1.0f, -3.0f}) {
        SCOPED_TRACE(volume);
        const float plain = 8.0f * 0.31f * 1.0f / volume;
        const float on = physics::insidePressure(8.0f, 0.31f, 1.0f, volume);
        EXPECT_EQ(std::memcmp(&on, &plain, sizeof on) == 0 || (std::isinf(on) && std::isinf(plain)), true);
        EXPECT_EQ(physics::insidePressure(8.0f, 0.31f, 1.0f, volume, 0.0f), 0.0f);
    }
    for (const float built : {0.3f, 1.0f, 7.25f}) {
        const float rest = built * 0.2f;
        EXPECT_EQ(physics::restLength(rest, built, 1.0f), rest);
        EXPECT_EQ(physics::restLength(rest, built, 0.0f), built);
    }
}

/// Each switch makes its term zero where the term lives, in its energy and
/// in its force; switched off and on again before a step, the run gives the
/// same bits as a run never switched.
TEST(Energy, EachSwitchMakesItsTermZero) {
    using Check = std::function<void(World&)>;
    const auto forceOf = [](const World& w, int node, NodeForce::Kind kind) {
        Vec3 sum(0.0f, 0.0f, 0.0f);
        for (const NodeForce& f : w.forcesOn(node))
            if (f.kind == kind) sum.add(f.force);
        return sum;
    };
    const struct {
        const char* name;
        Check check;
    } cases[] = {
        {"gas-on",
         [](World& w) {
             EXPECT_EQ(w.energies().gas, 0.0);
             EXPECT_EQ(w.insidePressure(), 0.0f);
             EXPECT_EQ(w.gasStateOf(0).amount, 0.0);
         }},
        {"outside-pressure-on",
         [](World& w) {
             EXPECT_EQ(w.energies().outside, 0.0);
             EXPECT_EQ(w.outsideFactor(), 0.0f);
             EXPECT_EQ(w.gasStateOf(0).outside, 0.0);
         }},
        {"gravity-on",
         [&](World& w) {
             EXPECT_EQ(w.energies().gravity, 0.0);
             const Vec3 g = forceOf(w, 1, NodeForce::Kind::Gravity);
             EXPECT_EQ(g.length(), 0.0f);
             w.step();  // the ball at height 8 stays where it is
             EXPECT_EQ(w.balls()[0].velocity.y, 0.0f);
         }},
        {"drag-on",
         [&](World& w) {
             w.kick(1, Vec3(1.0f, 0.0f, 0.0f));
             EXPECT_EQ(forceOf(w, 1, NodeForce::Kind::Drag).length(), 0.0f);
             w.setEnergyLedger(true);
             for (int i = 0; i < 20; ++i) w.step();
             EXPECT_EQ(w.energyLedger().flows.drag, 0.0);
         }},
        {"pre-tension-on",
         [&](World& w) {
             // Every spring rests at its built length: as built, none pulls.
             EXPECT_NEAR(w.energies().spring, 0.0, 1e-9);
             for (int node = 0; node < 4; ++node)
                 EXPECT_LT(forceOf(w, node, NodeForce::Kind::Spring).length(), 1e-5f) << node;
             for (int s = 0; s < w.springCount(); ++s) EXPECT_EQ(w.springs()[s].restLength, w.builtLength(s));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World on(kJellonaVariant, tetrahedron());
        World off(kJellonaVariant, tetrahedron());
        setSetting(off, c.name, 0.0);
        EXPECT_EQ(playground::findSetting(c.name)->get(off), 0.0);
        c.check(off);

        // Off and on again: the very run of a world never switched.
        World again(kJellonaVariant, balloon());
        World never(kJellonaVariant, balloon());
        setSetting(again, c.name, 0.0);
        setSetting(again, c.name, 1.0);
        for (int i = 0; i < 150; ++i) {
            again.step();
            never.step();
        }
        EXPECT_EQ(stateText(again), stateText(never));
    }
}

// ---------------------------------------------------------------- the ledger

/// The largest drift of the ledger's balance over `time` model time units
/// of `world` at time step `dt`, over the largest total.
double relativeDrift(World& world, float dt, double time) {
    WorldTuning t = world.tuning();
    t.timeStep = dt;
    world.setTuning(t);
    world.setEnergyLedger(true);
    double drift = 0.0, total = 0.0;
    for (int s = 0; s < int(std::lround(time / dt)); ++s) {
        world.step();
        drift = std::max(drift, std::fabs(world.energyLedger().drift()));
        total = std::max(total, std::fabs(world.energyLedger().now.total()));
    }
    return drift / total;
}

/// A closed run keeps its balance but for the integrator's error, which
/// halves with the step: the tetrahedron kicked, floating without gravity
/// or drag, its gas neither pumped nor let out; and the balloon pumped up
/// with its ball held still above it, bouncing a little on the floor.
TEST(Energy, TheBalanceOfAClosedRunDriftsLessTheShorterTheStep) {
    const struct {
        const char* name;
        std::function<void(World&)> setUp;
        Body (*body)();
        double time, largest;
    } cases[] = {
        {"tetrahedron floating",
         [](World& w) {
             setSetting(w, "gravity-on", 0.0);
             setSetting(w, "drag-on", 0.0);
             w.pressure = float(World::kUpperPressure);  // the ramp stands still
             w.kick(0, Vec3(0.5f, 0.2f, 0.0f));
             w.kick(1, Vec3(0.0f, 0.3f, 0.4f));
         },
         tetrahedron, 20.0, 0.02},
        {"balloon pumped up",
         [](World& w) {
             setSetting(w, "drag", 0.0);
             setSetting(w, "ball-gravity", 0.0);
         },
         balloon, 50.0, 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double previous = 0.0;
        for (const float dt : {0.05f, 0.025f, 0.0125f}) {
            World w(kJellonaVariant, c.body());
            c.setUp(w);
            const double drift = relativeDrift(w, dt, c.time);
            if (dt == 0.05f)
                EXPECT_LT(drift, c.largest);
            else
                EXPECT_LT(drift, 0.7 * previous) << "at the time step " << dt;
            previous = drift;
        }
    }
}

/// The programs' ball contact puts the nodes inside a ball back onto its
/// surface and pushes them apart by their depth: it gives the world energy,
/// and the ledger books that as a source of its own, from the pushes
/// themselves, so the jellona scene's books balance to the integrator's
/// error: as shipped, with a ball dropped onto the balloon later, and
/// without drag (where the contact keeps putting energy in).
TEST(Energy, TheProgramsBallContactIsASourceOfItsOwnAndTheBooksBalance) {
    const struct {
        const char* name;
        int dropAt;  ///< the step 'g' is pressed at, or -1
        bool noDrag;
        int steps;
        bool touches;  ///< whether the ball reaches the balloon
    } cases[] = {
        {"as shipped", -1, false, 1500, true},
        {"a ball dropped at step 100", 100, false, 1500, true},
        {"no drag", -1, true, 1000, true},
        {"the ball held above", -1, false, 600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w(kJellonaVariant, balloon());
        if (c.noDrag) setSetting(w, "drag", 0.0);
        if (!c.touches) setSetting(w, "ball-gravity", 0.0);
        w.setEnergyLedger(true);
        double drift = 0.0, total = 0.0;
        for (int s = 0; s < c.steps; ++s) {
            if (s == c.dropAt) w.dropBall();
            w.step();
            drift = std::max(drift, std::fabs(w.energyLedger().drift()));
            total = std::max(total, std::fabs(w.energyLedger().now.total()));
        }
        const EnergyFlows& f = w.energyLedger().flows;
        if (c.touches)
            EXPECT_GT(std::fabs(f.programs), 1e-3 * total);
        else
            EXPECT_EQ(f.programs, 0.0);  // no push, nothing booked
        EXPECT_LT(drift, 0.05 * total);
    }
}

/// What changes a world between two steps is put in by the user: a kick,
/// exactly the energy of motion it adds.
TEST(Energy, AKickBetweenStepsIsCountedAsPutIn) {
    World w(kJellonaVariant, balloon());
    w.setEnergyLedger(true);
    for (int i = 0; i < 30; ++i) w.step();
    const double before = w.energyLedger().flows.user;
    const Node node = w.nodes()[55];
    w.kick(55, Vec3(2.0f, 0.0f, 0.0f));
    const Vec3& v = w.nodes()[55].velocity;
    const double added = 0.5 * node.mass * ((double(v.x) * v.x - double(node.velocity.x) * node.velocity.x));
    w.step();
    EXPECT_NEAR(w.energyLedger().flows.user - before, added, 1e-9 * std::fabs(added));
    // The inflate ramp put in what the gas gained while it ran.
    EXPECT_GT(w.energyLedger().flows.pumped, 0.0);
}

/// A world of two bodies and a ball holds the energies of each body alone
/// and the ball's.
TEST(Energy, TheLedgerSumsEveryBodyAndBall) {
    auto single = [](float x) {
        World::Setup setup;
        setup.bodies.push_back(tetrahedron());
        World::Placement place;
        place.at = {x, 0.5f, 0.0f};
        setup.placements.push_back(place);
        auto w = std::make_unique<World>(kJellonaVariant);
        w->setSetup(std::move(setup));
        return w;
    };
    World::Setup both;
    for (const float x : {-3.0f, 3.0f}) {
        both.bodies.push_back(tetrahedron());
        World::Placement place;
        place.at = {x, 0.5f, 0.0f};
        both.placements.push_back(place);
    }
    World pair(kJellonaVariant);
    pair.setSetup(std::move(both));
    const auto left = single(-3.0f), right = single(3.0f);
    const Ball& ball = pair.balls()[0];
    const double ballEnergy = double(ball.mass) * double(0.3f) * ball.position.y;
    const Energies e = pair.energies(), l = left->energies(), r = right->energies();
    EXPECT_NEAR(e.spring, l.spring + r.spring, 1e-9);
    EXPECT_NEAR(e.gas, l.gas + r.gas, 1e-9);
    EXPECT_NEAR(e.outside, l.outside + r.outside, 1e-9);
    EXPECT_NEAR(e.gravity - ballEnergy, l.gravity + r.gravity - 2 * ballEnergy, 1e-6);
    EXPECT_NE(e.gas, 0.0);
}

// ---------------------------------------------------------------- one node

/// The forces listed on a node add up to the force the step integrates:
/// its change of speed times its mass over the time step, for a node in
/// the air and one a ball pushes (its contact carried into the step).
TEST(Energy, TheForcesOnANodeAddUpToWhatTheStepApplies) {
    World w(kJellonaVariant, balloon());
    // Until the ball lies on the balloon, with a node it pushes.
    int pushed = -1;
    for (int s = 0; s < 2000 && pushed < 0; ++s) {
        w.step();
        for (int i = 0; i < w.nodeCount() && pushed < 0; ++i)
            for (const NodeForce& f : w.forcesOn(i))
                if (f.kind == NodeForce::Kind::Contact && !w.nodes()[i].fixed) pushed = i;
    }
    ASSERT_GE(pushed, 0) << "no node under the ball";
    int free = -1;
    for (int i = 0; i < w.nodeCount() && free < 0; ++i)
        if (!w.nodes()[i].fixed && w.nodes()[i].position.y > 1.0f &&
            w.forcesOn(i).front().kind != NodeForce::Kind::Contact)
            free = i;
    ASSERT_GE(free, 0);
    const struct {
        const char* name;
        int node;
    } cases[] = {{"in the air", free}, {"pushed by the ball", pushed}};
    std::vector<Vec3> sums;
    std::vector<float> scales;
    std::vector<Node> before;
    for (const auto& c : cases) {
        Vec3 sum(0.0f, 0.0f, 0.0f);
        float largest = 0.0f;
        for (const NodeForce& f : w.forcesOn(c.node)) {
            sum.add(f.force);
            largest = std::max(largest, f.force.length());
        }
        sums.push_back(sum);
        scales.push_back(largest);
        before.push_back(w.nodes()[c.node]);
        EXPECT_GT(largest, 0.0f) << c.name;
    }
    w.step();
    const float dt = w.substepTime();
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Node& then = before[k];
        const Vec3& v = w.nodes()[cases[k].node].velocity;
        float vy = then.velocity.y;
        physics::bounce(then.position.y, vy, 0.0f);
        const Vec3 applied((v.x - then.velocity.x) * then.mass / dt, (v.y - vy) * then.mass / dt,
                           (v.z - then.velocity.z) * then.mass / dt);
        // The forces nearly cancel: the largest of them sets the scale.
        const float scale = scales[k];
        EXPECT_NEAR(applied.x, sums[k].x, 2e-3f * scale) << cases[k].name;
        EXPECT_NEAR(applied.y, sums[k].y, 2e-3f * scale) << cases[k].name;
        EXPECT_NEAR(applied.z, sums[k].z, 2e-3f * scale) << cases[k].name;
    }
}

}  // namespace
