// The continuous contacts against the laws they are there to keep: two
// bodies meeting keep their momentum and angular momentum, with and
// without friction, whatever their masses; nothing thrown at a wall, at
// any speed, passes it or a moving paddle; a ball on a slope sticks or
// slides as Coulomb's law says; a block on a table and a ball on the
// floor stay at rest; the
// ledger's drift stays small and shrinks with the step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "playground/Scenes.h"
#include "playground/Settings.h"
#include "sim/FaceGrid.h"
#include "sim/World.h"
#include "tests/WorldSupport.h"

namespace {

struct Moments {
    double p[3] = {0, 0, 0};
    double l[3] = {0, 0, 0};
};

/// The momentum and the angular momentum (about the origin) of every node.
Moments moments(const World& w) {
    Moments m;
    for (const Node& n : w.nodes()) {
        const double v[3] = {double(n.mass) * n.velocity.x, double(n.mass) * n.velocity.y,
                             double(n.mass) * n.velocity.z};
        const double x[3] = {n.position.x, n.position.y, n.position.z};
        for (int k = 0; k < 3; ++k) m.p[k] += v[k];
        m.l[0] += x[1] * v[2] - x[2] * v[1];
        m.l[1] += x[2] * v[0] - x[0] * v[2];
        m.l[2] += x[0] * v[1] - x[1] * v[0];
    }
    return m;
}

double distance(const double (&a)[3], const double (&b)[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

/// Two balloons thrown at each other with nothing outside them: no gravity,
/// drag or outside pressure.
std::string twoBalloons(double offset, double friction) {
    return "[world]\ncontacts = \"continuous\"\ndrag-on = 0\nfriction = " + std::to_string(friction) +
           "\ngravity-on = 0\ndrag = 0\noutside-pressure-on = 0\n"
           "[[body]]\nmesh = \"balloon.mesh\"\nat = [-3.0, 3.0, 0.0]\nvelocity = [2.0, 0.0, 0.0]\npin = \"none\"\n"
           "[[body]]\nmesh = \"balloon.mesh\"\nat = [3.0, 3.0, " +
           std::to_string(offset) + "]\nvelocity = [-2.0, 0.0, 0.0]\npin = \"none\"\n[[ball]]\nat = [0.0, 1.0, -9.0]\n";
}

TEST(Contacts, BodiesMeetingKeepMomentumAndAngularMomentum) {
    for (const float ratio : {1.0f, 3.0f})
        for (const double offset : {0.0, 1.5})
            for (const double friction : {0.0, 0.5, 1.0}) {
                SCOPED_TRACE("mass ratio " + std::to_string(ratio) + ", offset " + std::to_string(offset) +
                             ", friction " + std::to_string(friction));
                LoadedScene s = scene("two.toml", twoBalloons(offset, friction));
                for (float& m : s.setup.bodies[1].masses) m *= ratio;
                const auto w = start(s);
                const Moments before = moments(*w);
                // The scale of each: one body's momentum, and that at a
                // balloon's radius.
                const double p = std::fabs(momentum(*w, 0).x), l = p * 1.5;
                float closest = 1e9f;
                for (int step = 1; step <= 150; ++step) {
                    w->step();
                    closest = std::min(closest, centre(*w, 1).distanceTo(centre(*w, 0)));
                    if (step % 5 == 0) {
                        ASSERT_EQ(nodesInside(*w, 0, 1), 0) << "step " << step;
                        ASSERT_EQ(nodesInside(*w, 1, 0), 0) << "step " << step;
                    }
                }
                const Moments after = moments(*w);
                EXPECT_LT(closest, 3.0f);  // they met
                EXPECT_LT(distance(after.p, before.p), 1e-4 * p);
                EXPECT_LT(distance(after.l, before.l), 0.01 * l);
            }
}

/// A body thrown at a wall of thickness `thickness` at `speed`, nothing
/// else acting on it; the wall's near face at x = 1.
std::string atAWall(const char* mesh, double speed, double thickness) {
    return "[world]\ncontacts = \"continuous\"\ngravity-on = 0\noutside-pressure-on = 0\nstiffness-scale = 3\n"
           "[[body]]\nmesh = \"" +
           std::string(mesh) + "\"\nat = [-1.5, 1.0, 0.0]\nvelocity = [" + std::to_string(speed) +
           ", 0.0, 0.0]\npin = \"none\"\n[[obstacle]]\nshape = \"box\"\ncenter = [" +
           std::to_string(1.0 + thickness / 2) + ", 2.0, 0.0]\nsize = [" + std::to_string(thickness) +
           ", 6.0, 6.0]\n[[ball]]\nat = [0.0, 1.0, -9.0]\n";
}

TEST(Contacts, NothingPassesAWallAtAnySpeed) {
    for (const char* mesh : {"balloon.mesh", "block.mesh"})
        for (const double speed : {1.0, 4.0, 16.0, 32.0})
            for (const double thickness : {0.1, 0.4}) {
                SCOPED_TRACE(std::string(mesh) + " at speed " + std::to_string(speed) + ", wall " +
                             std::to_string(thickness));
                const auto w = start(scene("wall.toml", atAWall(mesh, speed, thickness)));
                const float thrown = momentum(*w, 0).x;
                bool back = false;
                float nearest = -1e9f;
                for (int step = 1; step <= 400 && !back; ++step) {
                    w->step();
                    float farthest = -1e9f;
                    for (const Node& n : w->nodes()) farthest = std::max(farthest, n.position.x);
                    ASSERT_LE(farthest, 1.0f) << "a node on the wall's side at step " << step;
                    nearest = std::max(nearest, farthest);
                    back = momentum(*w, 0).x < 0.0f;
                }
                // The wall stopped it: it came back, or (a firm block thrown
                // slowly, whose skin meets the wall without a bounce) it
                // rests against the wall.
                EXPECT_LT(momentum(*w, 0).x, 1e-3f * thrown) << "it still moves into the wall";
                EXPECT_GT(nearest, 0.9f) << "it never reached the wall";
            }
}

// A paddle swept into a resting balloon pushes it ahead; no node is ever
// inside the paddle or left behind it.
TEST(Contacts, AMovingPaddlePushesABodyWithoutPassingThroughIt) {
    const auto w = start(scene("paddle.toml", R"(
[world]
contacts = "continuous"
settle = 1
[[body]]
mesh = "balloon.mesh"
pin = "none"
[[obstacle]]
shape = "box"
center = [-3.0, 2.0, 0.0]
size = [0.2, 6.0, 4.0]
velocity = [8.0, 0.0, 0.0]
stop = 0.6
[[ball]]
at = [0.0, 1.0, -9.0]
)"));
    for (int step = 1; step <= 40; ++step) {
        w->step();
        const float face = w->obstacles()[0].centerAt(w->time()).x + 0.1f;
        for (const Node& n : w->nodes()) ASSERT_GE(n.position.x, face - 1e-4f) << "step " << step;
    }
    EXPECT_GT(centre(*w, 0).x, 1.0f);  // pushed along
}

/// How far a ball resting on a plane tilted `degrees` slides along it in
/// 100 steps at friction `friction`, and how far Coulomb's law says it
/// would: a ball has no spin, so it sticks or it slides, as a block would.
std::pair<float, float> slides(double degrees, double friction) {
    const double turn = degrees * std::acos(-1.0) / 180.0;
    const double radius = 0.5, up[2] = {-std::sin(turn), std::cos(turn)};
    const double at[2] = {up[0] * (radius + 1e-3), 4.0 + up[1] * (radius + 1e-3)};
    const auto w = start(
        scene("slope.toml", "[world]\ncontacts = \"continuous\"\ndrag-on = 0\nfriction = " + std::to_string(friction) +
                                "\n[[body]]\nmesh = \"balloon.mesh\"\nat = [-8.0, 10.0, 0.0]\npin = \"none\"\n"
                                "[[obstacle]]\nshape = \"plane\"\ncenter = [0.0, 4.0, 0.0]\n"
                                "tilt = [0.0, 0.0, " +
                                std::to_string(degrees) + "]\n[[ball]]\nat = [" + std::to_string(at[0]) + ", " +
                                std::to_string(at[1]) + ", 0.0]\nradius = " + std::to_string(radius) + "\n"));
    const Vec3 from = w->balls()[0].position;
    const double dt = w->tuning().timeStep;
    double time = 0.0;
    for (int step = 0; step < 100; ++step) {
        w->step();
        time += dt;
    }
    const double g = w->tuning().ballGravity;
    const double along = g * (std::sin(turn) - friction * std::cos(turn));
    const double coulomb = along > 0.0 ? 0.5 * along * time * time : 0.0;
    return {w->balls()[0].position.distanceTo(from), static_cast<float>(coulomb)};
}

TEST(Contacts, ABallOnASlopeSticksOrSlidesAsCoulombSays) {
    for (const double degrees : {10.0, 20.0, 30.0}) {
        const double threshold = std::tan(degrees * std::acos(-1.0) / 180.0);
        for (const double friction : {threshold - 0.1, threshold - 0.02, threshold + 0.02, threshold + 0.1}) {
            SCOPED_TRACE(std::to_string(degrees) + " degrees, friction " + std::to_string(friction));
            const auto [slid, coulomb] = slides(degrees, friction);
            if (coulomb == 0.0f)
                EXPECT_LT(slid, 1e-3f);
            else
                EXPECT_NEAR(slid, coulomb, 0.05f * coulomb + 1e-3f);
        }
    }
}

/// A world of `text` (its [world] table first, `extra` keys added to it).
std::unique_ptr<World> world(const std::string& name, const std::string& text, const std::string& extra) {
    std::string t = text;
    t.insert(t.find("[world]\n") + 8, extra);
    auto w = start(scene(name, t));
    w->setEnergyLedger(true);
    return w;
}

const char* const kOnATable = R"([world]
contacts = "continuous"
settle = 200
friction = 0.8
gravity = 0.3
[[body]]
mesh = "block.mesh"
at = [0.0, 1.0, 0.0]
pin = "none"
[[obstacle]]
shape = "box"
center = [0.0, 0.5, 0.0]
size = [4.0, 1.0, 4.0]
[[ball]]
at = [6.0, 0.6, 0.0]
)";

const char* const kBallOnTheFloor = R"([world]
contacts = "continuous"
settle = 400
[[body]]
mesh = "balloon.mesh"
at = [-6.0, 0.0, 0.0]
[[ball]]
at = [3.0, 0.6, 0.0]
)";

/// Two blocks stacked, as the gallery's stack: firm blocks hold their box
/// shape, and friction holds the faces where they touch.
const char* const kStacked = R"([world]
contacts = "continuous"
settle = 200
friction = 0.8
gravity = 0.3
[[body]]
mesh = "block.mesh"
pin = "none"
[[body]]
mesh = "block.mesh"
at = [0.0, 1.2, 0.0]
pin = "none"
[[ball]]
at = [9.0, 0.6, -6.0]
)";

/// Over 10,000 steps nothing of `text` moves (its bodies, if `bodies`, and
/// its first ball), the books balance, and the contacts that hold it book
/// at most `booked` of the largest total.
void staysAtRest(const char* text, bool bodies, double booked = 1e-3) {
    SCOPED_TRACE(text);
    const auto w = world("rest.toml", text, "");
    std::vector<Vec3> from;
    for (int b = 0; b < w->bodyCount(); ++b) from.push_back(centre(*w, b));
    const Vec3 ball = w->balls()[0].position;
    double largest = 0.0, contacts = 0.0;
    for (int step = 1; step <= 10000; ++step) {
        w->step();
        const EnergyLedger& l = w->energyLedger();
        largest = std::max(largest, std::fabs(l.now.total()));
        if (step == 1) contacts = l.flows.contacts + l.flows.floor;
    }
    for (int b = 0; b < w->bodyCount() && bodies; ++b)
        EXPECT_LT(centre(*w, b).distanceTo(from[b]), 0.01f) << "body " << b;
    EXPECT_LT(w->balls()[0].position.distanceTo(ball), 1e-3f);
    const EnergyLedger& l = w->energyLedger();
    EXPECT_LT(std::fabs(l.flows.contacts + l.flows.floor - contacts), booked * largest);
    EXPECT_LT(std::fabs(l.drift()), 1e-3 * largest);
}

// Resting on a table or on the floor, nothing moves over 10,000 steps, and
// the contacts that hold it book next to nothing. (The ball's scene has a
// pinned balloon that breathes: only the ball is held still.)
TEST(Contacts, RestingThingsStayAtRestAndBookNothing) {
    staysAtRest(kOnATable, true);
    staysAtRest(kBallOnTheFloor, false);
}

// A stack stands: its faces meet body to body, every substep, for 10,000
// steps, and books next to nothing: a face that holds a node by static
// friction is given no corner impulses to take its couple back, which
// would put energy in every substep. (Its own test: the body-to-body
// contacts of two resting faces are the costliest the world has, and the
// sanitizer builds skip it.)
TEST(Contacts, AStackOfBlocksStands) { staysAtRest(kStacked, true); }

/// The largest drift of the ledger over `time` model time units at time
/// step `step`, as a share of the largest total.
double drift(const std::string& text, double step, double time) {
    std::ostringstream extra;
    extra << "drag = 0\ntime-step = " << step << "\n";
    const auto w = world("drift.toml", text, extra.str());
    double largest = 0.0, most = 0.0;
    for (int k = 0; k < static_cast<int>(std::lround(time / step)); ++k) {
        w->step();
        const EnergyLedger& l = w->energyLedger();
        largest = std::max(largest, std::fabs(l.now.total()));
        most = std::max(most, std::fabs(l.drift()));
    }
    // Nothing of the programs' rules acts in a continuous world.
    EXPECT_EQ(w->energyLedger().flows.programs, 0.0);
    return most / largest;
}

const char* const kBouncing = R"([world]
contacts = "continuous"
gravity = 0.25
[[body]]
mesh = "balloon.mesh"
at = [0.0, 3.0, 0.0]
pin = "none"
[[ball]]
at = [6.0, 0.6, 0.0]
)";

/// The gallery's two balloons thrown at each other, as shipped: they meet
/// continuously.
std::string colliding() {
    std::ifstream in(kGallery + "two-balloons.toml");
    std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find("contacts = \"continuous\""), std::string::npos);
    return text;
}

// With the drag off, what the ledger cannot account for is the
// integrator's own error: small, and smaller at half the step.
TEST(Contacts, TheLedgersDriftIsSmallAndShrinksWithTheStep) {
    for (const std::string& text : {std::string(kBouncing), colliding()}) {
        SCOPED_TRACE(text);
        const double coarse = drift(text, 0.05, 30.0), fine = drift(text, 0.025, 30.0);
        EXPECT_LT(coarse, 0.05);
        EXPECT_LT(fine, 0.75 * coarse);
    }
}

// A balloon dropped on each kind of obstacle, and one that meets its own
// skin: no node is ever inside an obstacle, and the self-meeting skin
// never turns inside out.
TEST(Contacts, EveryObstacleShapeHoldsABalloon) {
    const char* const shapes[] = {
        "shape = \"sphere\"\ncenter = [0.0, 1.0, 0.0]\nsize = [1.0, 0.0, 0.0]\n",
        "shape = \"capsule\"\ncenter = [0.0, 1.0, 0.0]\nsize = [0.6, 3.0, 0.0]\ntilt = [90.0, 0.0, 0.0]\n",
        "shape = \"plane\"\ncenter = [0.0, 1.0, 0.0]\ntilt = [0.0, 0.0, 15.0]\n",
        "shape = \"box\"\ncenter = [0.0, 1.0, 0.0]\nsize = [2.0, 2.0, 2.0]\n",
    };
    for (const char* shape : shapes) {
        SCOPED_TRACE(shape);
        const auto w = world("drop.toml",
                             std::string("[world]\ncontacts = \"continuous\"\ngravity = 0.3\n[[body]]\nmesh = "
                                         "\"balloon.mesh\"\nat = [0.3, 3.5, 0.0]\npin = \"none\"\nself-contact = "
                                         "true\n[[obstacle]]\n") +
                                 shape + "[[ball]]\nat = [8.0, 0.6, 0.0]\n",
                             "");
        for (int step = 1; step <= 300; ++step) {
            w->step();
            ASSERT_GT(deepestInObstacles(*w), -1e-4f) << "step " << step;
            ASSERT_GT(w->volume, 0.0f) << "step " << step;
        }
    }
}

// The gas switched off lets a balloon crumple on the floor, never inside
// out or through the floor; switched on again, it comes back to its shape.
// No skin is told to meet itself: with nothing holding it out, it does.
// The programs' own scene is among the cases: its balloon is pinned to the
// floor, and without the gas its top falls onto its base.
TEST(Contacts, GasOffAndOnCrumplesAndRestores) {
    struct Case {
        const char* model;
        const char* pin;
        float lowest;  ///< the programs' floor turns a node's speed only once it is below: a node landing fast dips
                       ///< under it
    };
    for (const Case c :
         {Case{"continuous", "none", -1e-3f}, Case{"programs", "none", -0.25f}, Case{"programs", "floor", -0.25f}}) {
        SCOPED_TRACE(std::string(c.model) + ", pinned to " + c.pin);
        const auto w = world("gas.toml",
                             std::string("[world]\ncontacts = \"") + c.model +
                                 "\"\nsettle = 200\ngravity = 0.25\n[[body]]\nmesh = \"balloon.mesh\"\npin = \"" +
                                 c.pin + "\"\n[[ball]]\nat = [8.0, 0.6, 0.0]\n",
                             "");
        const playground::Setting& gas = *playground::findSetting("gas-on");
        const float before = w->volume;
        float least = before;
        for (int step = 1; step <= 900; ++step) {
            if (step == 1 || step == 301) gas.set(*w, step == 1 ? 0.0 : 1.0);
            w->step();
            least = std::min(least, w->volume);
            float lowest = 1e9f;
            for (const Node& n : w->nodes()) lowest = std::min(lowest, n.position.y);
            ASSERT_GT(w->volume, 0.0f) << "step " << step;
            ASSERT_GT(lowest, c.lowest) << "step " << step;
        }
        EXPECT_LT(least, 0.5f * before);  // it crumpled
        EXPECT_NEAR(w->volume, before, 0.1f * before);
    }
}

}  // namespace

/// A face or a point flung across the whole grid (a world blowing up) is
/// filed on the list every query visits: found, and nothing the size of
/// the grid is ever walked or allocated.
TEST(Contacts, AFaceGridTakesBoxesAcrossItsWholeRange) {
    const float far = 1e30f, inf = std::numeric_limits<float>::infinity();
    const SweptBox boxes[] = {
        {{-far, -far, -far}, {far, far, far}},
        {{-inf, 0.0f, 0.0f}, {inf, 1.0f, 1.0f}},
        {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
    };
    FaceGrid grid;
    grid.begin(0.5f);
    for (int f = 0; f < 3; ++f) grid.add(f, boxes[f]);
    grid.finish();
    for (const SweptBox& box : boxes) {
        std::vector<int> seen;
        grid.query(box, [&](int face) { seen.push_back(face); });
        for (int f : {0, 1}) EXPECT_NE(std::find(seen.begin(), seen.end(), f), seen.end()) << f;
    }
}

/// The gallery's two balloons at a time step and stiffness far past what
/// they can take blow up: the steps go on with numbers out of range, and
/// the contacts neither crash nor take the machine's memory.
TEST(Contacts, AWorldBlowingUpMeetsWithoutCrashing) {
    const auto w = world("boom.toml", colliding(), "time-step = 0.5\nstiffness-scale = 10\n");
    bool broke = false;
    for (int step = 0; step < 60; ++step) {
        w->step();
        for (const Node& n : w->nodes()) broke = broke || !(std::fabs(n.position.y) < 1e6f);
    }
    EXPECT_TRUE(broke);
}
