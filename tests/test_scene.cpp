// The scene's step: the order of its phases and what follows from it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim/Scene.h"
#include "tests/TestSupport.h"

namespace {

/// One pinned node at the origin and nothing else: a body the heavy ball can touch.
const char* kPinnedNodeText = "G 1 N 1 0 0 0 S 0 T 0 L 1 0";

// Jellona starts with one ball, at pressure 0.3, inflating and smoothed. The mesh variant starts
// with no listed balls, but with a movable heavy ball of mass 30 and radius 1 at x 0.0001, y 10;
// Jellona reports radius 0.
TEST(Scene, StartValuesOfBothVariants) {
    auto jellona = emptyScene(kJellonaVariant);
    EXPECT_EQ(jellona->ballCount(), 1);
    EXPECT_EQ(jellona->pressure, 0.3f);
    EXPECT_TRUE(jellona->inflating);
    EXPECT_TRUE(jellona->smoothSurface);
    EXPECT_TRUE(jellona->showTriangles && jellona->showBalls);
    EXPECT_FALSE(jellona->showMesh || jellona->showNodes);
    EXPECT_EQ(jellona->ballRadius(), 0.0f);

    auto mesh = emptyScene(kMeshVariant);
    EXPECT_EQ(mesh->ballCount(), 0);
    EXPECT_EQ(mesh->pressure, 0.05f);
    EXPECT_FALSE(mesh->inflating);
    EXPECT_FALSE(mesh->smoothSurface);
    EXPECT_EQ(mesh->heavyBall().position.x, 0.0001f);
    EXPECT_EQ(mesh->heavyBall().position.y, 10.0f);
    EXPECT_EQ(mesh->heavyBall().mass, 30.0f);
    EXPECT_EQ(mesh->ballRadius(), 1.0f);
    EXPECT_FALSE(mesh->heavyBall().fixed);
}

TEST(Scene, PressureRampTable) {
    struct Case {
        const SceneVariant* variant;
        bool inflate;
        int steps;
        float expected;
    } cases[] = {
        {&kJellonaVariant, true, 1, 0.31f},
        {&kJellonaVariant, true, 71, 1.01f},   // overshoots the bound by at most one step
        {&kJellonaVariant, true, 300, 1.01f},  // then stays
        {&kJellonaVariant, false, 300, 0.04f},
        {&kMeshVariant, false, 1, 0.048f},  // 0.05 as a float lies above the double 0.05
        {&kMeshVariant, false, 300, 0.048f},
        {&kMeshVariant, true, 1, 0.052f},
    };
    // Each case starts from its own empty scene, so no pressure carries over from the one before.
    for (const Case& c : cases) {
        auto scene = emptyScene(*c.variant);
        scene->inflating = c.inflate;
        for (int i = 0; i < c.steps; ++i) scene->step();
        // 2e-5 absorbs the float error of adding the ramp step by step.
        EXPECT_NEAR(scene->pressure, c.expected, 2e-5f) << c.variant->name << " " << c.steps;
    }
    // The heavy-ball scene climbs from its resting 0.048 to about 1.002 in 477 steps.
    auto scene = emptyScene(kMeshVariant);
    scene->step();
    scene->inflating = true;
    for (int i = 0; i < 476; ++i) scene->step();
    EXPECT_LT(scene->pressure, 1.0f);
    scene->step();
    EXPECT_NEAR(scene->pressure, 1.002f, 2e-5f);
    const float top = scene->pressure;
    scene->step();
    EXPECT_EQ(scene->pressure, top);
}

/// Every bit of every node and ball, to compare two scenes.
std::string bits(const Scene& s) {
    // Raw bytes are compared rather than values, so a NaN, a negative zero or a last-bit rounding
    // difference all count as a difference.
    std::string out;
    auto add = [&](const Vec3& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (const Node& n : s.nodes()) {
        add(n.position);
        add(n.velocity);
        add(n.force);
        add(n.normal);
    }
    for (const Ball& b : s.balls()) {
        add(b.position);
        add(b.velocity);
        add(b.force);
    }
    add(s.heavyBall().position);
    add(s.heavyBall().velocity);
    // The three scalars come last, in a fixed order, so two strings are equal only when every
    // field matches in its place.
    for (float f : {s.pressure, s.volume, s.gasConstant}) out.append(reinterpret_cast<const char*>(&f), sizeof f);
    return out;
}

/// Steps with a few balls, kicks and a pressure toggle on the way.
void play(Scene& s, int steps) {
    // 'g' fires at steps 5, 45, 85 and so on, eight times in 300 steps. 'e' kicks once at step 60,
    // and 'a' toggles inflation at step 90. The same sequence on two scenes must give the same
    // bits.
    for (int i = 0; i < steps; ++i) {
        if (i % 40 == 5) applySceneKey(s, 'g');
        if (i == 60) applySceneKey(s, 'e');
        if (i == 90) applySceneKey(s, 'a');
        s.step();
    }
}

TEST(Scene, AResetSceneStepsExactlyAsANewOne) {
    for (const SceneVariant* v : {&kJellonaVariant, &kMeshVariant}) {
        SCOPED_TRACE(v->name);
        // The balloon has nodes 55 and 12, so the 'e' kick in play actually moves a node.
        const Body body = loadMeshFile(WOBBLE_SOURCE_DIR "/assets/balloon.mesh").body.value();
        // Both scenes start from the same body. reused is played, disturbed and reset, and must
        // then match fresh both before and after another 300 identical steps. The second match
        // also needs its new balls placed where a fresh scene puts them.
        Scene fresh(*v, body), reused(*v, body);
        play(reused, 300);
        // A display flag and the gas constant are changed so that reset has to put both back.
        reused.showMesh = true;
        reused.gasConstant = 2.0f;
        reused.reset();
        EXPECT_FALSE(reused.showMesh);
        EXPECT_EQ(bits(fresh), bits(reused));
        play(fresh, 300);
        play(reused, 300);
        EXPECT_EQ(bits(fresh), bits(reused));
    }
}

TEST(Scene, TakesAnotherBodyWithoutAFile) {
    const Body balloon = loadMeshFile(WOBBLE_SOURCE_DIR "/assets/balloon.mesh").body.value();
    const Body tetrahedron = bodyFromText(tetrahedronText());
    Scene scene(kJellonaVariant, tetrahedron);
    play(scene, 50);
    // setBody after 50 played steps must give exactly the bits of a scene built with the balloon,
    // whose 162 nodes replace the tetrahedron's.
    scene.setBody(balloon);
    Scene fresh(kJellonaVariant, balloon);
    EXPECT_EQ(scene.nodeCount(), 162);
    EXPECT_EQ(bits(scene), bits(fresh));
    play(scene, 100);
    play(fresh, 100);
    EXPECT_EQ(bits(scene), bits(fresh));
}

TEST(Scene, BallsStartWhereTheRandomSourceSays) {
    // The default source gives the sequence an unseeded C library's rand()
    // gives, so the balls start where the programs always put them.
    Scene scene(kJellonaVariant);
    RandomSource draws;
    const int r1 = draws.next(), r2 = draws.next(), r3 = draws.next(), r4 = draws.next();
    // The first ball's x and z come from four draws taken in order: x is 10 / (r1 - r2) and z is
    // 10 / (r3 - r4).
    EXPECT_EQ(scene.balls()[0].position.x, 10.0f / static_cast<float>(r1 - r2));
    EXPECT_EQ(scene.balls()[0].position.z, 10.0f / static_cast<float>(r3 - r4));
    // Seeding the source with 99 gives a different first ball position.
    Scene other(kJellonaVariant, Body(), RandomSource(99));
    EXPECT_NE(other.balls()[0].position.x, scene.balls()[0].position.x);
}

TEST(WorldTuning, StartsFromTheMaterialAndTheVariant) {
    const Body balloon = loadMeshFile(WOBBLE_SOURCE_DIR "/assets/balloon.mesh").body.value();
    const Scene jellona(kJellonaVariant, balloon), mesh(kMeshVariant, balloon);
    // Jellona's last value is 0.6 * 0.6 * 13 = 4.68, the ball mass the contact case below divides
    // by. The mesh variant's 30 matches its heavy ball's mass. Only the fifth, seventh and eighth
    // values differ.
    EXPECT_EQ(jellona.tuning(), (WorldTuning{0.05f, 1, 0.04f, 0.08f, 0.3f, 1.0f, 0.6f, 0.6f * 0.6f * 13.0f}));
    EXPECT_EQ(mesh.tuning(), (WorldTuning{0.05f, 1, 0.04f, 0.08f, 0.08f, 1.0f, 1.0f, 30.0f}));
}

TEST(WorldTuning, UntouchedOrPutBackItStepsAsTheProgramsDo) {
    const Body balloon = loadMeshFile(WOBBLE_SOURCE_DIR "/assets/balloon.mesh").body.value();
    Scene plain(kJellonaVariant, balloon), tuned(kJellonaVariant, balloon);
    const WorldTuning start = tuned.tuning();
    WorldTuning stiff = start;
    stiff.stiffnessScale = 3.0f;
    // Setting the start tuning again must leave the next 50 steps bit for bit the same as in the
    // untouched scene.
    tuned.setTuning(start);  // setting the same values changes nothing
    play(plain, 50);
    play(tuned, 50);
    EXPECT_EQ(bits(plain), bits(tuned));
    tuned.setTuning(stiff);
    // A stiffness scale of 3 multiplies each spring's stiffness as taken from the body. Putting
    // the start tuning back must restore the body's value exactly, not just to within rounding.
    EXPECT_FLOAT_EQ(tuned.springs()[0].linearStiffness, 3.0f * balloon.springs[0].linearStiffness);
    tuned.setTuning(start);
    EXPECT_EQ(tuned.springs()[0].linearStiffness, balloon.springs[0].linearStiffness);  // exactly back
    play(plain, 50);
    play(tuned, 50);
    EXPECT_EQ(bits(plain), bits(tuned));
}

TEST(WorldTuning, ChangesWhatItNames) {
    struct Case {
        const char* name;
        void (*change)(WorldTuning&);
    } cases[] = {
        {"stiffer springs", [](WorldTuning& t) { t.stiffnessScale = 2.0f; }},
        {"more drag", [](WorldTuning& t) { t.drag = 0.2f; }},
        {"less gravity", [](WorldTuning& t) { t.nodeGravity = 0.04f; }},
        {"two substeps", [](WorldTuning& t) { t.substeps = 2; }},
        {"a shorter step", [](WorldTuning& t) { t.timeStep = 0.03f; }},
    };
    const Body balloon = loadMeshFile(WOBBLE_SOURCE_DIR "/assets/balloon.mesh").body.value();
    Scene plain(kJellonaVariant, balloon);
    play(plain, 100);
    // Each change alone, on a fresh scene, must move the state away from the plain scene's after
    // the same 100 played steps, and must keep it finite.
    for (const Case& c : cases) {
        Scene tuned(kJellonaVariant, balloon);
        WorldTuning t = tuned.tuning();
        c.change(t);
        tuned.setTuning(t);
        play(tuned, 100);
        EXPECT_NE(bits(plain), bits(tuned)) << c.name;
        EXPECT_TRUE(tuned.isFinite()) << c.name;
        tuned.reset();  // a reset goes back to the start tuning too
        EXPECT_EQ(tuned.tuning(), plain.tuning()) << c.name;
    }
}

TEST(WorldTuning, SubstepsKeepTheModelTimeOfAStep) {
    // A ball in free fall gains gravity x time per step, however the step is
    // cut (the drag on the speed gained in the first substeps takes a little).
    for (int substeps : {1, 2, 5}) {
        Scene scene(kJellonaVariant);
        WorldTuning t = scene.tuning();
        t.substeps = substeps;
        scene.setTuning(t);
        scene.step();
        // With gravity 0.3 and a step of 0.05, the velocity after one step is -0.015 whether the
        // step is cut into 1, 2 or 5 parts. The 5e-6 tolerance leaves room for the drag.
        EXPECT_NEAR(scene.balls()[0].velocity.y, -0.3f * 0.05f, 5e-6f) << substeps;  // less a little drag
    }
}

TEST(WorldTuning, BallSizeAndMassReachEveryBall) {
    Scene scene(kJellonaVariant);
    WorldTuning t = scene.tuning();
    t.ballRadius = 1.0f;
    t.ballMass = 10.0f;
    scene.setTuning(t);
    // The ball that existed before setTuning and the one added after it both take the new radius
    // and mass.
    scene.addBall();
    for (const Ball& b : scene.balls()) {
        EXPECT_EQ(b.radius, 1.0f);
        EXPECT_EQ(b.mass, 10.0f);
    }
    Scene heavy(kMeshVariant);
    // The mesh variant's heavy ball takes its radius and mass from the same tuning.
    heavy.setTuning(t);
    EXPECT_EQ(heavy.ballRadius(), 1.0f);
    EXPECT_EQ(heavy.heavyBall().mass, 10.0f);
}

TEST(Scene, TellsWhenItsNumbersAreLost) {
    auto scene = sceneFromText(tetrahedronText());
    EXPECT_TRUE(scene->isFinite());
    // A single NaN in one node's velocity makes the scene non-finite at once, without a step.
    scene->nodes()[2].velocity.z = std::nanf("");
    EXPECT_FALSE(scene->isFinite());
    scene->step();  // the newest state is the step's, not yet the elements'
    EXPECT_FALSE(scene->isFinite());
    // reset clears the NaN, and a step from there stays finite.
    scene->reset();
    scene->step();
    EXPECT_TRUE(scene->isFinite());
    // Asking a second time gives the same answer.
    EXPECT_TRUE(scene->isFinite());
    // An infinite ball position is caught just as a NaN in a node is.
    scene->balls()[0].position.y = INFINITY;
    EXPECT_FALSE(scene->isFinite());
}

TEST(Scene, BallLimitIs99) {
    auto scene = emptyScene();
    // The scene starts with one ball. Of 150 further requests, only those up to 99 balls in all
    // take effect; the extra calls change nothing.
    for (int i = 0; i < 150; ++i) scene->addBall();
    EXPECT_EQ(scene->ballCount(), 99);
}

TEST(Scene, EscapedBallIsReplacedByTheLastWhichSkipsItsStep) {
    // Three balls in all: the starting one and two added.
    auto scene = emptyScene();
    scene->addBall();
    scene->addBall();
    Ball& escaping = scene->balls()[0];
    Ball& staying = scene->balls()[1];
    Ball& last = scene->balls()[2];
    // x 11 takes the first ball out, while x -3 and x 3 keep the other two in.
    escaping.position.set(11, 5, 0);
    staying.position.set(-3, 5, 0);
    last.position.set(3, 5, 0);
    last.velocity.set(0, 1, 0);
    last.force.set(7, 0, 0);  // leftover contact force: dropped, never applied

    // Slot 0, freed by the escape, is filled by the last ball. That ball keeps its position and
    // its velocity of 1, has its force cleared, and is not integrated. The ball in slot 1 is
    // integrated and falls.
    scene->step();
    ASSERT_EQ(scene->ballCount(), 2);
    const Ball& moved = scene->balls()[0];  // the last ball, in the freed slot
    EXPECT_EQ(moved.position.x, 3.0f);
    EXPECT_EQ(scene->balls()[1].position.x, -3.0f);
    EXPECT_EQ(moved.position.y, 5.0f);  // not integrated in this step
    EXPECT_EQ(moved.velocity.y, 1.0f);
    EXPECT_EQ(moved.force.x, 0.0f);
    EXPECT_LT(scene->balls()[1].velocity.y, 0.0f);  // integrated as usual

    // Both remaining balls are moved out of range. One step removes only the ball tested in its
    // own slot, because the ball moved into slot 0 waits for the next step.
    scene->balls()[0].position.set(20, 5, 0);
    scene->balls()[1].position.set(0, 5, 20);
    scene->step();
    EXPECT_EQ(scene->ballCount(), 1);  // the ball moved into slot 0 is tested in the next step
    scene->step();
    EXPECT_EQ(scene->ballCount(), 0);
    scene->step();  // the contact phase has nothing to do
    EXPECT_EQ(scene->ballCount(), 0);
}

// Two balls 1 apart at the same height push each other apart with 20 each, equal and opposite. If
// the pair were handled from both sides, each would get 40.
TEST(Scene, BallPairsAreHandledOnce) {
    auto scene = emptyScene();
    scene->addBall();
    scene->balls()[0].position.set(0, 5, 0);
    scene->balls()[1].position.set(1, 5, 0);
    scene->step();
    EXPECT_NEAR(scene->balls()[1].force.x, 20.0f, 1e-3f);
    EXPECT_NEAR(scene->balls()[0].force.x, -20.0f, 1e-3f);
}

TEST(Scene, ContactForcesWaitForTheNextStep) {
    auto touched = sceneFromText(tetrahedronText());
    auto alone = sceneFromText(tetrahedronText());
    touched->balls()[0].position.set(0, 2.5f, 0);  // node 0 at (0, 2, 0) lies 0.5 inside
    alone->balls()[0].position.set(5, 8, 5);

    // One scene has node 0 inside the ball and the other has the ball far away. Stepping both once
    // shows what the contact changes within that same step.
    touched->step();
    alone->step();
    const Node& node = touched->nodes()[0];
    // Moved onto the ball's surface at once ...
    EXPECT_NEAR(node.position.distanceTo(touched->balls()[0].position), 0.6f, 1e-5f);
    // ... but the force is only stored: this step's velocity is the same as without the ball.
    EXPECT_EQ(node.velocity.y, alone->nodes()[0].velocity.y);
    EXPECT_LT(node.force.y, -0.5f);
    EXPECT_EQ(alone->nodes()[0].force.lengthSquared(), 0.0f);
    const float ballPush = touched->balls()[0].force.y;
    EXPECT_NEAR(ballPush, -node.force.y, 1e-5f);

    // The next step's integration uses it.
    const Ball& ball = touched->balls()[0];
    const float v0 = ball.velocity.y;
    touched->step();
    // The stored push now enters the ball's integration: the velocity gains (push - 0.3 * 4.68
    // weight - 0.04 * v0 drag) / 4.68, times the time step.
    const float expected = v0 + (ballPush - 0.3f * 4.68f - 0.04f * v0) / 4.68f * Scene::kTimeStep;
    EXPECT_NEAR(ball.velocity.y, expected, 1e-5f);
}

TEST(Scene, EmptyMeshOnlyRampsAndMovesBalls) {
    auto scene = emptyScene();
    const float y0 = scene->balls()[0].position.y;
    // The volume set here is recomputed from the body's surface, which is empty, so the step
    // leaves 0. The pressure ramp and the falling ball still run.
    scene->volume = 5.0f;
    scene->step();
    EXPECT_EQ(scene->volume, 0.0f);
    EXPECT_NEAR(scene->pressure, 0.31f, 1e-6f);
    EXPECT_LT(scene->balls()[0].position.y, y0);
    EXPECT_EQ(scene->nodeCount(), 0);
}

TEST(HeavyBall, PinnedNodeInsideIsMovedAndTheContactActsInTheSameStep) {
    auto scene = sceneFromText(kPinnedNodeText, kMeshVariant);
    ASSERT_EQ(scene->nodeCount(), 1);
    // The heavy ball has radius 1 and its centre sits 0.5 above the pinned node, so the node lies
    // 0.5 inside and is moved to y -0.5.
    scene->heavyBall().position.set(0, 0.5f, 0);
    scene->step();
    const Node& node = scene->nodes()[0];
    EXPECT_NEAR(node.position.y, -0.5f, 1e-6f);   // onto the sphere, although pinned
    EXPECT_EQ(node.force.lengthSquared(), 0.0f);  // consumed and cleared in this step
    // 5 x 0.5 = 2.5 up against the ball's weight 2.4: it starts to rise at once.
    EXPECT_NEAR(scene->heavyBall().velocity.y, (2.5f - 2.4f) / 30.0f * Scene::kTimeStep, 1e-6f);
}

TEST(HeavyBall, NodeExactlyOnTheSphereIsUntouched) {
    auto scene = sceneFromText(kPinnedNodeText, kMeshVariant);
    // With the centre exactly 1 above the node, the node lies on the sphere rather than inside it.
    // The node is not moved, and the ball only falls under its weight of 2.4 over its mass of 30.
    scene->heavyBall().position.set(0, 1, 0);
    scene->step();
    EXPECT_EQ(scene->nodes()[0].position.y, 0.0f);
    EXPECT_NEAR(scene->heavyBall().velocity.y, -2.4f / 30.0f * Scene::kTimeStep, 1e-7f);
}

TEST(HeavyBall, FallsBouncesOnItsFloorAndIsPutBackByG) {
    auto scene = emptyScene(kMeshVariant);
    float lowest = 10.0f;
    bool bounced = false;
    // A bounce is a step that starts below y 1.0 moving down and ends moving up. The loop stops at
    // the first bounce, or after 2000 steps.
    for (int i = 0; i < 2000 && !bounced; ++i) {
        const float vBefore = scene->heavyBall().velocity.y;
        const bool below = scene->heavyBall().position.y < 1.0f;
        scene->step();
        lowest = std::min(lowest, scene->heavyBall().position.y);
        if (below && vBefore < 0.0f) {
            bounced = true;
            EXPECT_GT(scene->heavyBall().velocity.y, 0.0f);
        }
    }
    EXPECT_TRUE(bounced);
    // The heavy ball never sinks below y 0.5.
    EXPECT_GT(lowest, 0.5f);
    // 'g' puts the heavy ball back at rest at x 0 (not the start's 0.0001), y 10, instead of
    // adding a ball.
    EXPECT_TRUE(applySceneKey(*scene, 'g'));
    EXPECT_EQ(scene->heavyBall().position.x, 0.0f);
    EXPECT_EQ(scene->heavyBall().position.y, 10.0f);
    EXPECT_EQ(scene->heavyBall().velocity.lengthSquared(), 0.0f);
    EXPECT_EQ(scene->ballCount(), 0);  // never a second ball
}

TEST(SceneKeys, TogglesKicksAndBalls) {
    auto scene = emptyScene();
    struct Toggle {
        unsigned char key;
        bool Scene::*flag;
    } toggles[] = {{'a', &Scene::inflating},
                   {'m', &Scene::showMesh},
                   {'n', &Scene::showNodes},
                   {'s', &Scene::smoothSurface},
                   {'t', &Scene::showTriangles}};
    // Member pointers let one loop press each toggle key twice. The first press flips its flag and
    // returns true; the second flips it back.
    for (const Toggle& t : toggles) {
        const bool before = (*scene).*t.flag;
        EXPECT_TRUE(applySceneKey(*scene, t.key));
        EXPECT_NE((*scene).*t.flag, before) << t.key;
        applySceneKey(*scene, t.key);
        EXPECT_EQ((*scene).*t.flag, before) << t.key;
    }
    EXPECT_TRUE(applySceneKey(*scene, 'g'));
    EXPECT_EQ(scene->ballCount(), 2);
    // Upper-case letters, unused lower-case letters, a digit, 0 and 0xff all return false and add
    // no ball, so the count stays at 2.
    for (int key : {int('A'), int('Q'), int('G'), int('b'), int('q'), int('h'), int('1'), 0, 0xff})
        EXPECT_FALSE(applySceneKey(*scene, static_cast<unsigned char>(key))) << key;
    EXPECT_EQ(scene->ballCount(), 2);
}

TEST(SceneKeys, KicksNeedNodes55And12) {
    auto small = sceneFromText(tetrahedronText());
    // The tetrahedron has only four nodes, so 'e' and 'r' are still accepted but leave every node
    // at rest.
    EXPECT_TRUE(applySceneKey(*small, 'e'));  // no node 55: nothing happens
    EXPECT_TRUE(applySceneKey(*small, 'r'));
    for (int i = 0; i < small->nodeCount(); ++i) EXPECT_EQ(small->nodes()[i].velocity.lengthSquared(), 0.0f);

    auto balloon = sceneFromFile(WOBBLE_SOURCE_DIR "/assets/balloon.mesh");
    applySceneKey(*balloon, 'e');
    applySceneKey(*balloon, 'r');
    // From rest, the kicks set node 55's x velocity and node 12's y velocity to 2.
    EXPECT_EQ(balloon->nodes()[55].velocity.x, 2.0f);
    EXPECT_EQ(balloon->nodes()[12].velocity.y, 2.0f);
}

}  // namespace
