#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Ball.h"
#include "sim/Body.h"
#include "sim/ContactModel.h"
#include "sim/ContactSolver.h"
#include "sim/Energy.h"
#include "sim/FaceGrid.h"
#include "sim/Float4.h"
#include "sim/Node.h"
#include "sim/Obstacle.h"
#include "sim/RandomSource.h"
#include "sim/SceneVariant.h"
#include "sim/Spring.h"
#include "sim/StepKernels.h"
#include "sim/Triangle.h"
#include "sim/WorkerPool.h"

/// The values of the step that may be tuned while a world runs. A new or
/// reset world takes them from its body's material and its variant, so an
/// untouched world steps exactly as the programs do.
struct WorldTuning {
    float timeStep;        ///< model time one step advances
    int substeps;          ///< integrations per step, each over timeStep / substeps
    float drag;            ///< of the body's nodes, force per unit of velocity
    float nodeGravity;     ///< on the body's nodes, force per unit of mass
    float ballGravity;     ///< on the balls
    float stiffnessScale;  ///< multiplies both stiffnesses of every spring
    float ballRadius;      ///< of every ball (model units)
    float ballMass;
    /// Balls meet the skin as a material body needs: a node's speed towards
    /// a ball goes to the ball, and a ball cannot pass through a face. Off
    /// for the default material, whose contacts are the shipped ones.
    bool skinContact = false;
    /// The physical terms switched on or off (all on at the start).
    physics::Terms terms = physics::Terms();

    bool operator==(const WorldTuning&) const = default;
};

/// The tuning a world of `variant` with a body of `material` starts with.
WorldTuning startTuning(const SceneVariant& variant, const Material& material);
/// The same for `body`, with the substeps it needs to stay stable (see Body::substeps).
WorldTuning startTuning(const SceneVariant& variant, const Body& body);

/// Everything a world's later steps read besides its body, as saveState()
/// takes it: restoreState() puts it back to the bit, so stepping on from a
/// restored state gives the same bits as never having gone back.
struct WorldState {
    const SceneVariant* variant = nullptr;
    WorldTuning tuning{};
    /// The step's rows in node order: position (and pinned), velocity (and
    /// mass), the contact force carried into the next step; which nodes
    /// carry one, a bit each (a carried force may be -0).
    std::vector<Float4> position, velocity, contact;
    std::vector<unsigned char> contactBits;
    std::vector<Ball> balls;
    Node heavyBall{0.0f, 0.0f, 0.0f};
    float heavyBallRadius = 0.0f;
    int ballsGone = 0;
    RandomSource random;
    float gasConstant = 0.0f, volume = 0.0f, pressure = 0.0f;
    bool inflating = true;
    /// A world of several bodies: every body but the first's gas and
    /// volume, the step each body tore at, and the steps and model time
    /// since the start (the obstacles move with it).
    std::vector<float> otherGas, otherVolume;
    std::vector<long long> tornAt;
    long long steps = 0;
    double time = 0.0;
    /// The energy ledger, so going back in time takes its counts back too.
    EnergyLedger ledger;

    /// What it holds on the heap, in bytes.
    std::size_t bytes() const;
};

/// The physics of a world: a body (nodes, springs, pressure triangles) built
/// from its description, the balls and the gas state. One fixed step
/// advances everything in a fixed order of phases. A world knows no keys,
/// no display and no program: what a user does reaches it through its named
/// actions (inflate, drop a ball, kick a node, reset).
///
/// Where to find what, one concept a file:
/// - sim/World.cpp: making a world from a setup, its start and reset, its
///   tuning, its contact spheres, the user's actions and checks;
/// - sim/WorldElements.cpp: the elements handed out and the step's arrays;
/// - sim/WorldState.cpp: saving a state and going back to it;
/// - sim/WorldStep.cpp: the step's phases and loops, its threads, the
///   nodes' motion and a body's own drag, settling before step 0;
/// - sim/WorldPressure.cpp: the forces phase (springs, volume, gas and
///   pressure forces), the inflate ramp, and skins that tear;
/// - sim/WorldBalls.cpp: the falling balls and the heavy ball;
/// - sim/WorldObstacles.cpp: the floor as a surface, and the obstacles;
/// - sim/WorldBodyContacts.cpp: bodies meeting each other and themselves;
/// - sim/WorldContinuous.cpp: the continuous contact model's substep;
/// - sim/WorldEnergies.cpp: the energies of a state, each body's gas;
/// - sim/WorldLedger.cpp: the energy ledger, counted during the steps;
/// - sim/WorldForces.cpp: the forces on one node, one by one.
///
/// The world owns its elements in contiguous arrays that keep their places
/// while the body stays; every pointer between elements (springs and faces
/// to nodes, nodes to their faces) stays valid until the body is replaced or
/// the world is reset.
class World {
public:
    /// Time step of every integration, in model time units.
    static constexpr float kTimeStep = physics::kTimeStep;
    /// Balls are spawned only while fewer than this many live.
    static constexpr int kBallLimit = 99;
    /// A ball farther than this from the origin (model units) has left the
    /// programs' scene; a world spread wider keeps its balls farther (escapeRadius).
    static constexpr float kEscapeRadius = 10.0f;
    /// Bounds of the inflate ramp: it adds only below the upper and
    /// subtracts only above the lower, so it overshoots each by at most one step.
    static constexpr double kUpperPressure = 1.0;
    static constexpr double kLowerPressure = 0.05;
    /// Where the heavy ball starts: just off the vertical axis, so it rolls
    /// off the top of a symmetric body instead of balancing there.
    static constexpr float kHeavyBallStartX = 0.0001f;
    /// The height the heavy ball starts from and is put back to.
    static constexpr float kHeavyBallHeight = 10.0f;

    /// A world of `variant` with `body` (none when empty) whose balls take
    /// their start places from `random`: the variant's start pressure and
    /// inflate direction, and the first ball.
    explicit World(const SceneVariant& variant, Body body = Body(), RandomSource random = RandomSource());
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// Back to the start: the body as built, the variant's pressure and
    /// inflate direction, the start tuning, the random source as it was
    /// given, and the first ball. A reset world steps exactly as a new one.
    void reset();
    /// The state now, into `state` (its buffers reused).
    void saveState(WorldState& state) const;
    WorldState saveState() const {
        WorldState s;
        saveState(s);
        return s;
    }
    /// Back to a state saved from this world with the same body (false,
    /// changing nothing, for a state of another body): the variant, the
    /// tuning, every node, ball and gas value and the random source.
    bool restoreState(const WorldState& state);
    /// The step's values now.
    const WorldTuning& tuning() const { return tuning_; }
    /// Changes the step's values: the springs' stiffness at once, the radius
    /// and mass of every ball, and every later step.
    void setTuning(const WorldTuning& tuning);
    /// Replaces the body (a world of that one body, no obstacles), then resets.
    void setBody(Body body);
    /// The body the world steps: its one body as built, or all its bodies
    /// in their places, one after the other (see rangeOf).
    const Body& body() const { return body_; }

    // ---- a world of several bodies, obstacles and balls (a scene file)

    /// Where a body stands in a world and how it starts.
    struct Placement {
        std::string name;                 ///< its mesh file, as the state file names it
        Vec3 at{0.0f, 0.0f, 0.0f};        ///< moves every node
        Vec3 velocity{0.0f, 0.0f, 0.0f};  ///< every node's start speed
        bool pinned = true;               ///< the nodes built on the floor stay there; false: a free body
        bool selfContact = false;         ///< its nodes meet its own faces too (a body that folds onto itself)
        /// Its nodes' drag, force per unit of velocity, in place of the
        /// world's; negative: the world's (the drag setting).
        float drag = -1.0f;
    };
    /// A ball a world starts with, in place of the variant's first ball.
    struct BallStart {
        Vec3 at{0.0f, 0.0f, 0.0f};
        Vec3 velocity{0.0f, 0.0f, 0.0f};
        float radius = 0.0f;  ///< 0: the tuning's
    };
    /// Everything a world holds at its start.
    struct Setup {
        std::vector<Body> bodies;
        std::vector<Placement> placements;  ///< one per body
        std::vector<Obstacle> obstacles;
        std::vector<BallStart> balls;
        /// Coulomb friction at the floor, the obstacles and between bodies.
        float friction = 0.0f;
        /// What every start does last, resets included (a scene file's settings).
        std::function<void(World&)> atStart;
        /// The step's values and ball rain it runs with; null keeps the world's.
        const SceneVariant* variant = nullptr;
        /// How everything meets.
        ContactModel contacts = ContactModel::Programs;
        /// Steps run at every start before step 0, with the inflate ramp
        /// done and the balls and obstacles held where they start; then the
        /// bodies are stopped: a stack or a body on a ramp starts at rest.
        int settle = 0;
    };
    /// Replaces everything with `setup` (and the variant, if it names one), then resets.
    void setSetup(Setup setup);
    /// The nodes, springs and faces of body `i` in the world's arrays: its
    /// edge springs from `firstSpring`, its bending springs from `firstBending`.
    struct BodyRange {
        int firstNode = 0, nodeCount = 0;
        int firstSpring = 0, springCount = 0, firstBending = 0, bendingCount = 0;
        int firstFace = 0, faceCount = 0;
    };
    int bodyCount() const { return static_cast<int>(ranges_.size()); }
    const BodyRange& rangeOf(int i) const { return ranges_[i]; }
    const Body& bodyOf(int i) const { return setup_.bodies[i]; }
    const Placement& placementOf(int i) const { return setup_.placements[i]; }
    /// Everything the world started with (the variant as it was given).
    const Setup& setup() const { return setup_; }
    std::span<const Obstacle> obstacles() const { return setup_.obstacles; }
    float friction() const { return setup_.friction; }
    /// Body `i`'s gas, enclosed volume and inside pressure (body 0's are
    /// gasConstant and volume); a torn body's inside pressure is the
    /// outside's at the height of its nodes' mean.
    float gasOf(int i) const { return i == 0 ? gasConstant : others_[i - 1].gas; }
    void setGasOf(int i, float gas) {
        ledgerStale_ = true;
        (i == 0 ? gasConstant : others_[i - 1].gas) = gas;
    }
    float volumeOf(int i) const { return i == 0 ? volume : others_[i - 1].volume; }
    float insidePressureOf(int i) const;
    /// The step at which body `i`'s skin tore (its material's burst strain
    /// was passed) and its gas went out, or -1.
    long long tornAt(int i) const { return tornAt_[i]; }
    /// Steps done since the start.
    long long steps() const { return steps_; }
    /// Model time since the start (the obstacles move with it).
    double time() const { return time_; }
    /// A node's contact sphere has this radius over the mean length of its
    /// edges as built: enough that the spheres of a triangle's three
    /// corners cover its middle, so another body's node cannot slip through.
    static constexpr float kContactRadiusShare = 0.6f;

    /// One time step.
    void step();
    /// Spawns a falling ball if fewer than 99 live (falling-ball scenes only).
    void addBall();
    /// Releases ball `index`; the last ball takes its slot.
    void removeBall(int index);
    /// Balls that left the world (farther than escapeRadius()) since the start.
    int ballsGone() const { return ballsGone_; }
    /// How far from the origin a ball leaves the world: kEscapeRadius, or for
    /// a world whose bodies, obstacles and balls start farther out, half as far again as the farthest.
    float escapeRadius() const { return escapeRadius_; }
    /// Adds `velocity` to node `node`'s velocity (a kick); nothing for a
    /// node the body has not.
    void kick(int node, const Vec3& velocity);
    /// Puts the heavy ball back at (0, 10, 0) at rest.
    void resetBall();
    /// A ball, as the world has them: a new falling ball, or the heavy ball
    /// put back on top.
    void dropBall();

    /// Whether every position, velocity and force, the volume and the
    /// pressure are finite numbers.
    bool isFinite() const;
    /// The gas pressure inside the body now (from the last step's volume).
    float insidePressure() const;
    /// The kinetic energy of the body's nodes (not the balls'): the sum of
    /// m v^2 / 2 in node order, in double.
    double kineticEnergy() const;
    /// The longest integration step the body stays stable with as it is
    /// now: its springs as stretched now and the stiffness scale (see
    /// stableTimeStep in sim/Body.h).
    float stableSubstep() const;

    // ---- what the instruments read (sim/WorldEnergies.cpp, sim/WorldLedger.cpp,
    // sim/WorldForces.cpp); none of it
    // changes how the world steps, to the bit

    /// The energies of the state now, worked out afresh from every node,
    /// ball, spring and face: a pass over the springs and the faces.
    Energies energies() const;
    /// Switches the energy ledger on or off. On, every step counts where
    /// energy goes as it happens (a pass over the nodes per substep, over
    /// the springs and faces per step, and over what a contact moved); it
    /// begins with the next step, and starts again with every start of the
    /// world.
    void setEnergyLedger(bool on);
    bool energyLedgerOn() const { return ledgerOn_; }
    /// The ledger as of the last step.
    const EnergyLedger& energyLedger() const { return ledger_; }
    /// The forces the next step applies to node `node` in its first
    /// substep, one by one in the order the step adds them (its carried
    /// contact, its springs, its faces' pressure), then gravity and the
    /// drag (on the speed after a floor bounce); their sum is the force the
    /// step integrates. Empty for a node the world has not.
    std::vector<NodeForce> forcesOn(int node) const;
    /// Body `i`'s gas as the gas law sees it now (see GasState).
    GasState gasStateOf(int i) const;
    /// The body node `node` belongs to.
    int bodyOfNode(int node) const;
    /// The outside pressure's factor, the variant's times its switch.
    float outsideFactor() const { return variant_->outsideFactor * tuning_.terms.outside; }
    /// Spring `i`'s length as built: where it rests with its pre-tension off.
    float builtLength(int i) const { return builtLength_[i]; }

    /// The elements. Handing them out for change costs a copy of the body's
    /// state into the step's arrays at the next step (or at takeChanges).
    std::span<Node> nodes();
    std::span<const Node> nodes() const;
    std::span<Spring> springs();
    std::span<const Spring> springs() const;
    std::span<Triangle> triangles();
    std::span<const Triangle> triangles() const;
    /// Takes in what was changed through the elements now rather than at the
    /// next step (for benchmarks that time the step alone).
    void takeChanges() { gatherArrays(); }
    std::span<Ball> balls() {
        ledgerStale_ = true;
        return balls_;
    }
    std::span<const Ball> balls() const { return balls_; }
    int nodeCount() const { return static_cast<int>(nodes_.size()); }
    int springCount() const { return static_cast<int>(springs_.size()); }
    int triangleCount() const { return static_cast<int>(triangles_.size()); }
    int ballCount() const { return static_cast<int>(balls_.size()); }
    /// The heavy ball (heavy-ball scenes only): a plain node of mass 30.
    Node& heavyBall() {
        ledgerStale_ = true;
        return heavyBall_;
    }
    const Node& heavyBall() const { return heavyBall_; }
    /// Radius of the heavy ball; 0 in falling-ball scenes.
    float ballRadius() const { return ballRadius_; }
    /// Runs the step's loops on `threads` threads (1: the calling thread
    /// alone). Bodies with fewer than `fromNodes` nodes run on one: below
    /// kThreadedNodes the hand-over between threads costs more than it
    /// saves. Any count gives the same bits.
    void setThreads(int threads, int fromNodes = kThreadedNodes);
    /// The threads asked for.
    int threads() const { return threads_; }
    /// Bodies with fewer nodes than this step on one thread: below it the
    /// hand-over between threads costs more than it saves (measured with the
    /// step benchmark on two cores).
    static constexpr int kThreadedNodes = 4096;
    /// The step's threads when the user asks for none: one. A second thread
    /// gains at most about half the step's time on an idle machine, and
    /// only for bodies of ten thousand nodes and more; but a user's machine
    /// runs other programs, and with a core busy beside it each hand-over
    /// waits for the scheduler: a 10,242-node balloon then took nine times
    /// one thread's time on two (docs/performance.md). More threads are the
    /// user's choice (--threads).
    static constexpr int kDefaultThreads = 1;

    /// What one step's loops read and write of the world's arrays (each array
    /// counted once per loop that walks it), in bytes: the traffic the step
    /// cannot avoid, for comparing with the machine's bandwidth.
    struct StepBytes {
        double read, written;
    };
    StepBytes stepBytes() const;

    /// The model time of one substep: the time step over the substeps the
    /// tuning asks for, or, in a step of the continuous contacts, over as
    /// many as that step takes (see continuousSubsteps).
    float substepTime() const { return tuning_.timeStep / static_cast<float>(substepsNow_); }
    /// How everything meets in this world.
    ContactModel contactModel() const { return setup_.contacts; }
    /// The substeps the next step takes: the tuning's, and with the
    /// continuous contacts more when something moves fast, so that nothing
    /// moves more than half the shortest edge of a skin in one.
    int continuousSubsteps() const;
    /// Most substeps a step of the continuous contacts takes, as a multiple
    /// of the tuning's: beyond it a point moves farther in a substep, which
    /// the contacts still hold, only less finely.
    static constexpr int kMostSubstepsFactor = 32;
    /// The drag of node `node`: its body's own, or the world's; switched.
    float dragOf(int node) const;

    /// The step's values and ball rain of the world.
    const SceneVariant& variant() const { return *variant_; }
    /// Another variant for the same body, from the start.
    void setVariant(const SceneVariant& variant);

    float gasConstant = 0.0f;  ///< the (first) body's amount of gas
    float volume = 0.0f;       ///< the (first) body's enclosed volume, summed by every step
    float pressure = 0.0f;     ///< the inflate ramp's factor
    bool inflating = true;     ///< which way the inflate ramp moves the pressure

private:
    /// What one thread of the node loop found: each ball contact's force on
    /// its ball, in node order.
    struct BallContact {
        int ball;
        Vec3 force;
    };
    /// A node a ball pushed, as it was before the push (for the ledger).
    struct Pushed {
        int node;
        Float4 position, velocity;
    };
    struct Part;

    void buildElements();
    void buildStepArrays();
    struct StepArrays;
    void fillSpringArrays(StepArrays& a) const;
    void fillFaceArrays(StepArrays& a) const;
    void fillNodeArrays(StepArrays& a) const;
    /// view_ at the step's arrays.
    void pointStepView();
    /// Every spring's stiffnesses (the body's times the scale) and rest
    /// length (as its pre-tension switch says), into the elements and the
    /// step's arrays.
    void applySpringConstants();
    /// The elements from the step's arrays, after steps (see structsStale_).
    void syncElements() const;
    /// The step's arrays from the elements, after they were handed out for change.
    void gatherArrays();

    void substepFallingBalls();
    void substepHeavyBall();
    /// A body's own drag beyond the world's, after the node loop moved the nodes.
    void applyBodyDrag();
    bool hasBodyDrag() const;
    /// The bodies settled before step 0 (Setup::settle).
    void settle();
    // The continuous contacts (sim/WorldContinuous.cpp).
    void substepContinuous();
    void moveBallsFree();
    void fileContinuousContacts();
    void fileNodeContacts();
    void fileSkinContacts();
    float sweepBodyBounds();
    bool pairSweptBodies();
    void fileMetFaces();
    void fileNodeFaceContacts(int b, int i, const char* partners);
    void fileBallContacts();
    /// Ball `k` of the substep (the heavy ball, or falling ball `k`) and its radius.
    Node& ballAt(int k);
    float radiusOfBall(int k) const;
    void fileBallOnFloor(int k, float r, float speed, float margin);
    void fileBallOnObstacles(int k, float r, float speed, float margin);
    void fileBallOnFaces(int k, float r, float speed);
    void fileBallOnLaterBalls(int k, float r, float speed, float margin);
    /// A face a point may meet in a substep, as the point sees it at the start.
    struct FaceCandidate {
        int face;
        bool across;           ///< the nearest point is inside the face, not on an edge or corner
        Vec3 nearest;          ///< the face's point nearest the point
        float weight[3];       ///< its corners' weights there
        Vec3 normal;           ///< the face's, out of its body
        float distance, side;  ///< to the nearest point, and along the face's normal
    };
    /// Face `f` as a point at `x` (moving at most `speed`, resting `skin`
    /// off a face) sees it, if they may meet in this substep.
    bool faceCandidate(const Vec3& x, float skin, float speed, int f, FaceCandidate& out) const;
    /// The contacts of point `point` at `x` with the faces of candidates_.
    void fileFaceContacts(int point, const Vec3& x, float skin, float friction, int ownBody);
    const FaceCandidate* wayOut(const Vec3& x, int ownBody, int& insideOf) const;
    static void leaveFace(const FaceCandidate& f, const Vec3& x, bool behind, Vec3& normal, float& apart);
    void fileFaceContact(int point, const FaceCandidate& f, const Vec3& normal, float apart, float skin,
                         float friction);
    bool skinWindsAround(int b, const Vec3& x) const;
    void moveContactPoints();
    void ledgerAfterContinuous();
    int pointOfNode(int node);
    int pointOfBall(int ball);
    /// What a world of several bodies, obstacles or friction adds to a
    /// substep once everything has moved (sim/WorldObstacles.cpp,
    /// sim/WorldBodyContacts.cpp).
    bool hasContacts() const;
    /// Body `b` meets its own skin: asked for, or nothing holds the skin
    /// out (the gas switched off, or let out by a tear), so a skin falling
    /// flat cannot pass through itself and turn inside out.
    bool meetsItself(int b) const;
    void measureContacts();
    void meetContacts();
    void meetObstacles();
    void meetFloor();
    void meetBodies();
    // The steps of meetBodies (sim/WorldBodyContacts.cpp).
    struct CellGrid;
    void boundBodies(float reach);
    bool insideBounds(int b, const Float4& p) const;
    void pairBodiesThatMayMeet();
    void listMeetingNodes();
    void fileMeetingNodes(const CellGrid& grid);
    void meetNearbyNodes(const CellGrid& grid);
    bool mayTouch(int i, int j) const;
    void meetNodes(int i, int j);
    void tearSkins();
    /// Every node's velocity as the substep found it, into startVelocity_.
    void keepStartVelocities();
    void ballMeetsObstacles(Node& ball, float radius);
    /// The volume of each body and the pressure forces of `part`'s faces,
    /// in a world of several bodies.
    static void bodyPressures(World& world, Part& part);

    // The phases of a step, each a loop over one kind of element; the loops
    // run on every thread of the pool, each over its own range.
    void rampPressure();
    void runParts(void (*work)(World&, Part&));

    // The ledger's counting, between the phases of a step (sim/WorldLedger.cpp).
    /// The energies now, and each body's enclosed volume into `volumes`.
    Energies measureEnergies(std::vector<double>* volumes) const;
    /// The energy of motion of every node and ball and the balls' gravity:
    /// what a contact that changes only speeds and the balls' places moves.
    double motionEnergy() const;
    /// A ball's energy of motion and height.
    double ballEnergy(const Node& ball) const;
    /// Body `b`'s gas and outside pressure energies from its faces now,
    /// as if its skin held (what tearing it lets out).
    double pressureEnergyOf(int b) const;
    /// Body `b`'s enclosed volume and its outside pressure's energy, summed
    /// in double over its faces in face order.
    void pressureSums(int b, double& volume, double& outside) const;
    void buildLedgerLists();
    void ledgerBeginStep();
    void ledgerPumped(float before);
    void ledgerEndStep();
    void ledgerBeforeNodes();
    /// The nodes' drag, bounces and carried contact forces in the substep
    /// just moved, then what the balls' pushes did.
    void ledgerAfterNodes();
    /// The pushes of the substep's contact phase: each pushed node's first
    /// record, taken from the parts; then what moving them did.
    void gatherPushes();
    /// What the gathered pushes put into the world (see the definition).
    double bookPushes(bool fromOrigin);
    // The steps of bookPushes, each adding to `change` in turn.
    const Float4& beforePushes(int n, bool fromOrigin) const;
    void bookPushedMotion(const Pushed& p, double& change) const;
    void bookOriginForces(const Pushed& p, double& change) const;
    void bookPushedSprings(int n, bool fromOrigin, double& change);
    void bookPushedFaces(int n, bool fromOrigin, double& change);
    void bookPushedGas(double& change) const;
    void bookOutsideRule();
    void ledgerPushes();
    /// Node `i`'s position (w 0 when pinned) and velocity (w its mass) and
    /// spring `i`'s constants now: from the step's arrays, or from the
    /// elements when they were handed out for change.
    Float4 positionRow(int i) const;
    Float4 velocityRow(int i) const;
    void springConstantsOf(int i, float& rest, float& linear, float& quadratic) const;
    // The forces on one node, kind by kind, as forcesOn lists them.
    void carriedContactOn(int node, std::vector<NodeForce>& out) const;
    void springForcesOn(int node, std::vector<NodeForce>& out) const;
    void pressureForcesOn(int node, std::vector<NodeForce>& out) const;
    void gravityAndDragOn(int node, std::vector<NodeForce>& out) const;
    // The steps of reset.
    void takeStartTuning();
    void startGas();
    void measureBuiltVolumes();
    void startBodiesMoving();
    void startBalls();
    /// Body `b`'s amount of gas, pressure times volume, as the gas law keeps it now.
    double gasAmountOf(int b) const;
    /// A ball's bounce, drag and contact forces over its integration from
    /// speed v0 (`bounced` after the floor) with the contact force `contact`.
    void ledgerBallMoved(const Node& ball, const Vec3& v0, const Vec3& bounced, const Vec3& contact);
    /// The next step's inflate factor, without moving it.
    float nextPressure() const;
    static void forces(World& world, Part& part);
    void moveFallingBalls();
    void pushFromEarlierBalls();
    static void moveNodesMeetingBalls(World& world, Part& part);
    static void moveNodes(World& world, Part& part);
    static void meetBalls(void* part, int node);
    void addBallContacts();
    void meetFaces(Node& ball, float radius);
    void pushOnLaterBalls();
    static void pressHeavyBall(World& world, Part& part);
    void moveHeavyBall();

    const SceneVariant* variant_;
    Setup setup_;
    float escapeRadius_ = kEscapeRadius;
    std::vector<BodyRange> ranges_;
    /// Every body but the first: its gas and volume.
    struct BodyGas {
        float gas = 0.0f, volume = 0.0f;
    };
    std::vector<BodyGas> others_;
    std::vector<long long> tornAt_;
    std::vector<float> insides_;  ///< each body's inside pressure in this substep
    /// The bodies' contact: each node a sphere of this radius about it, big
    /// enough that a skin's spheres close its faces (see buildElements).
    std::vector<float> contactRadii_;
    float largestContactRadius_ = 0.0f;
    std::vector<int> bodyOfNode_;
    std::vector<Obstacle::Placed> placed_;  ///< the obstacles where they stand in this substep
    std::vector<int> filed_;                ///< the contact grid: the nodes that may meet, cell by cell
    std::vector<std::size_t> cellStart_;    ///< where each slot's nodes start in filed_
    std::vector<int> meeting_;              ///< the nodes that may meet another body's, in order
    std::vector<std::size_t> slotOf_;       ///< the slot of each of them
    std::vector<float> boxes_;              ///< each body's bounds, widened by the contact reach: 6 numbers each
    std::vector<char> mayMeet_;             ///< for each pair of bodies (b * count + c), whether their bounds overlap
    /// Each node's mean edge length as built: its skin and contact reach.
    std::vector<float> edgeScale_;
    float shortestEdgeScale_ = 0.0f;                 ///< the least mean edge of any body
    float largestEdgeScale_ = 0.0f;                  ///< the greatest of any node
    std::vector<int> faceBody_;                      ///< the body each face belongs to
    std::vector<SweptBox> bodyBounds_, ballBounds_;  ///< what each body and ball sweeps in a substep
    std::vector<char> meetsBall_;                    ///< for each body, whether a ball may meet it
    int substepsNow_ = 1;                            ///< the substeps of the step under way
    bool settling_ = false;                          ///< the steps before step 0 (Setup::settle)
    // The continuous contacts of a substep.
    ContactSolver solver_;
    FaceGrid faceGrid_;
    std::vector<int> pointOf_;                           ///< each node's and ball's point in solver_, or -1
    std::vector<Float4> startPosition_, startVelocity_;  ///< the nodes at the substep's start
    std::vector<Vec3> ballStart_, ballStartVelocity_;    ///< the balls at the substep's start
    std::vector<float> faceSpeed_;                       ///< each face's fastest corner in this substep
    std::vector<FaceCandidate> candidates_;              ///< the faces the point being filed may meet
    std::vector<unsigned> faceStamp_;                    ///< marks for taking each face once per point
    unsigned faceStampNow_ = 0;
    long long steps_ = 0;
    double time_ = 0.0;
    Body body_;
    WorldTuning tuning_;
    RandomSource startRandom_;
    RandomSource random_;

    // The elements, as the world hands them out. Between steps the step's
    // arrays hold the state; the elements are brought up to date when they
    // are asked for (syncElements), and the arrays again when the elements
    // were handed out for change (gatherArrays).
    mutable std::vector<Node> nodes_;
    std::vector<Spring> springs_;
    mutable std::vector<Triangle> triangles_;
    std::vector<const Triangle*> adjacency_;  ///< every node's face list, one after the other
    std::vector<Ball> balls_;
    Node heavyBall_{kHeavyBallStartX, kHeavyBallHeight, 0.0f};
    float ballRadius_ = 0.0f;
    int ballsGone_ = 0;
    /// A ball whose centre is farther than its radius and this from a face's
    /// first corner cannot touch the face: twice the longest edge as built.
    float faceReach_ = 0.0f;
    mutable bool structsStale_ = false;  ///< the arrays hold newer state than the elements
    bool arraysStale_ = true;            ///< the elements may have been changed since the arrays were filled
    bool springsStale_ = false;          ///< the springs may have been changed too

    /// The body as the step's loops read it, built once per body (see StepView).
    struct StepArrays {
        std::vector<int> springListStart, springListWidth, springList, faceListStart, faceListWidth, faceList;
        std::vector<int> springA, springB;
        std::vector<float> restLength, linearStiffness, quadraticStiffness;
        std::vector<int> cornerA, cornerB, cornerC;
        /// The faces' geometry: normal x, y, z, area, centroid x, y, z, volume share.
        std::vector<float> faceNx, faceNy, faceNz, faceArea, faceCx, faceCy, faceCz, faceVolume;
        std::vector<Float4> position, velocity, contact, springForce, faceForce;
        std::vector<unsigned char> contactBits;
    };
    StepArrays arrays_;
    StepView view_{};

    /// One thread's share of each phase, in whole blocks of eight elements.
    struct Part {
        BlockRange nodes, springs, faces;
        std::vector<BallContact> contacts;
        std::vector<Pushed> pushed;  ///< only while the ledger counts
        float ballX[kBallLimit], ballY[kBallLimit], ballZ[kBallLimit], clearance[kBallLimit];
        World* world;
    };
    std::vector<Part> parts_;
    /// Part 0's share of the springs against another part's: it also sums
    /// the volume (measured on the benchmark's balloons, 2 threads).
    static constexpr double kVolumeSpringShare = 0.8;
    std::unique_ptr<WorkerPool> pool_;
    int threads_ = 1;
    int threadedNodes_ = kThreadedNodes;
    void (*phase_)(World&, Part&) = nullptr;
    const StepKernels* kernels_ = nullptr;  ///< the build of the loops this step uses
    /// The forces phase in which part 0 last published the volume; the other
    /// parts wait for it before the pressure forces.
    std::atomic<unsigned> volumeRound_{0};
    /// Faces done in the forces phases so far, a part's range at a time:
    /// part 0 sums the volume into a part's faces once that part is done.
    std::atomic<unsigned> facesDone_{0};
    unsigned forcesRound_ = 0;
    float inside_ = 0.0f;  ///< the gas pressure inside of this substep

    /// Each spring's built length (the body's springs in its order).
    std::vector<float> builtLength_;

    // The energy ledger (sim/WorldLedger.cpp).
    bool ledgerOn_ = false;
    EnergyLedger ledger_;
    /// Something may have changed the state since the last step: the next
    /// step measures it first, and counts the change as the user's.
    mutable bool ledgerStale_ = true;
    std::vector<float> ledgerGas_;       ///< each body's gas at the last measure
    float ledgerPressure_ = 0.0f;        ///< the inflate factor at the last measure
    std::vector<double> ledgerVolumes_;  ///< each body's volume at the last measure
    /// The nodes before the node phase of a substep.
    std::vector<Float4> prePosition_, preVelocity_, preContact_;
    std::vector<unsigned char> preBits_;
    bool preValid_ = false;  ///< they are of the last node phase, nothing changed since
    /// Which springs and faces act on each node (start per node, then the
    /// list), each face's body, and marks for taking each element once.
    std::vector<int> springStart_, springsOfNode_, faceStart_, facesOfNode_, bodyOfFace_;
    std::vector<int> pushedAt_;  ///< per node: its first push in this substep, or -1
    std::vector<Pushed> pushes_;
    std::vector<double> pushVolume_;  ///< each body's change of volume by the pushes
    std::vector<unsigned> springMark_, faceMark_;
    unsigned mark_ = 0;
};
