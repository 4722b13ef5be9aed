// One step of a world as a list of its phases, the threads that run each
// phase, the nodes' motion and a body's own drag, and the settling steps
// before step 0.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "sim/Physics.h"
#include "sim/World.h"

void World::setThreads(int threads, int fromNodes) {
    threads_ = std::max(threads, 1);
    threadedNodes_ = fromNodes;
    const int used = nodeCount() >= threadedNodes_ ? threads_ : 1;
    if (used == 1)
        pool_.reset();
    else if (!pool_ || pool_->threads() != used)
        pool_ = std::make_unique<WorkerPool>(used);
    const int parts = pool_ ? pool_->threads() : 1;
    // Whole blocks, the same share of each kind of element per thread;
    // except that part 0 sums the volume beside its springs, which is worth
    // about a fifth of its springs' time here, so it takes fewer.
    auto share = [parts](int count, int part, double firstWeight) {
        const double total = firstWeight + (parts - 1);
        auto edge = [&](int p) {
            return p == 0 ? 0 : static_cast<int>(blocks(count) * (firstWeight + (p - 1)) / total + 0.5);
        };
        return BlockRange{edge(part), part + 1 == parts ? blocks(count) : edge(part + 1)};
    };
    parts_.resize(static_cast<std::size_t>(parts));
    // The rounds of the forces phase count from here, for these parts.
    forcesRound_ = 0;
    volumeRound_ = 0;
    facesDone_ = 0;
    for (int p = 0; p < parts; ++p) {
        Part& part = parts_[p];
        part.nodes = share(nodeCount(), p, 1.0);
        part.springs = share(springCount(), p, parts > 1 ? kVolumeSpringShare : 1.0);
        part.faces = share(triangleCount(), p, 1.0);
        part.world = this;
        // Room for the contacts a step can have, so stepping allocates nothing.
        part.contacts.reserve(static_cast<std::size_t>(part.nodes.last - part.nodes.first) * kBlock + kBallLimit);
        if (ledgerOn_) part.pushed.reserve(part.contacts.capacity());
    }
}

void World::runParts(void (*work)(World&, Part&)) {
    phase_ = work;
    if (!pool_) {
        work(*this, parts_[0]);
        return;
    }
    pool_->run(
        [](void* context, int part) {
            World& world = *static_cast<World*>(context);
            world.phase_(world, world.parts_[part]);
        },
        this);
}

// The pressure ramps once per step; the rest of the step runs once per
// substep (once in the shipped material).
void World::step() {
    kernels_ = &stepKernels();  // one build for the whole step, on every thread
    if (ledgerOn_) ledgerBeginStep();
    const float before = pressure;
    rampPressure();
    if (ledgerOn_) ledgerPumped(before);
    gatherArrays();
    if (setup_.contacts == ContactModel::Continuous) {
        substepsNow_ = continuousSubsteps();
        for (int s = 0; s < substepsNow_; ++s) {
            substepContinuous();
            tearSkins();
            if (!settling_) time_ += substepTime();
        }
        substepsNow_ = tuning_.substeps;
    } else {
        const bool contacts = hasContacts();
        for (int s = 0; s < tuning_.substeps; ++s) {
            if (variant_->ballKind == BallKind::Falling)
                substepFallingBalls();
            else
                substepHeavyBall();
            if (contacts) meetContacts();
            if (!settling_) time_ += substepTime();
        }
    }
    ++steps_;
    structsStale_ = true;
    if (ledgerOn_) ledgerEndStep();
}

// Falling balls touch the body after everything has moved; their contact
// forces wait in the accumulators and act in the next step.
void World::substepFallingBalls() {
    ++forcesRound_;
    runParts(forces);
    moveFallingBalls();
    // The contacts: ball-ball pushes split around the node contacts, which
    // each node meets right after it moves (see moveNodesMeetingBalls).
    pushFromEarlierBalls();
    if (ledgerOn_) ledgerBeforeNodes();
    const bool ownDrag = hasBodyDrag();
    if (ownDrag) keepStartVelocities();
    runParts(moveNodesMeetingBalls);
    if (ownDrag) applyBodyDrag();
    if (ledgerOn_) ledgerAfterNodes();
    addBallContacts();
    pushOnLaterBalls();
    if (tuning_.skinContact) {
        const double before = ledgerOn_ ? motionEnergy() : 0.0;
        for (Ball& ball : balls_) meetFaces(ball, ball.radius);
        if (ledgerOn_) ledger_.flows.contacts += before - motionEnergy();
    }
}

// The heavy ball presses into the body first, so its contact acts in the
// same step, and it moves before the gas pressure is computed.
void World::substepHeavyBall() {
    runParts(pressHeavyBall);
    if (ledgerOn_) ledgerPushes();
    addBallContacts();
    if (tuning_.skinContact) {
        const double before = ledgerOn_ ? motionEnergy() : 0.0;
        meetFaces(heavyBall_, ballRadius_);
        if (ledgerOn_) ledger_.flows.contacts += before - motionEnergy();
    }
    moveHeavyBall();  // the ball alone: the body's forces do not move it
    ++forcesRound_;
    runParts(forces);
    if (ledgerOn_) ledgerBeforeNodes();
    const bool ownDrag = hasBodyDrag();
    if (ownDrag) keepStartVelocities();
    runParts(moveNodes);
    if (ownDrag) applyBodyDrag();
    if (ledgerOn_) ledgerAfterNodes();
}

bool World::hasContacts() const {
    if (setup_.contacts == ContactModel::Continuous) return true;
    if (ranges_.size() > 1 || !setup_.obstacles.empty() || setup_.friction > 0.0f) return true;
    // A free body meets the floor as a surface (see meetFloor).
    const Placement& only = setup_.placements[0];
    return setup_.bodies[0].material.burstStrain > 0.0f || meetsItself(0) || !only.pinned;
}

void World::meetContacts() {
    // The ledger measures what the contacts took, and what tearing let out.
    bool meets = setup_.placements.size() > 1;
    for (int b = 0; b < bodyCount(); ++b) meets = meets || meetsItself(b);
    const bool measure = ledgerOn_ && (meets || !setup_.obstacles.empty() || setup_.friction > 0.0f);
    const double energy = measure ? measureEnergies(nullptr).total() : 0.0;
    if (!setup_.obstacles.empty()) meetObstacles();
    meetFloor();
    meetBodies();
    if (measure) ledger_.flows.contacts += energy - measureEnergies(nullptr).total();
    tearSkins();
}

void World::moveNodes(World& world, Part& part) {
    const BallsToMeet none{0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    const physics::NodeMotion motion{world.substepTime(), world.tuning_.drag * world.tuning_.terms.drag,
                                     world.tuning_.nodeGravity * world.tuning_.terms.gravity};
    world.kernels_->moveNodes(world.view_, part.nodes, motion, none);
}

bool World::hasBodyDrag() const {
    for (const Placement& p : setup_.placements)
        if (p.drag >= 0.0f && p.drag != tuning_.drag) return true;
    return false;
}

float World::dragOf(int node) const {
    const std::size_t b = node >= 0 && static_cast<std::size_t>(node) < bodyOfNode_.size()
                              ? static_cast<std::size_t>(bodyOfNode_[node])
                              : 0;
    const float own = b < setup_.placements.size() ? setup_.placements[b].drag : -1.0f;
    return (own >= 0.0f ? own : tuning_.drag) * tuning_.terms.drag;
}

void World::keepStartVelocities() {
    const auto n = static_cast<std::ptrdiff_t>(nodeCount());
    std::copy(arrays_.velocity.begin(), arrays_.velocity.begin() + n, startVelocity_.begin());
}

// The node loop took every node's drag at the world's; a body with its own
// takes the difference, as the loop takes the drag: a force against the
// velocity the substep began with.
void World::applyBodyDrag() {
    const StepView& v = view_;
    const float dt = substepTime();
    const float world = tuning_.drag * tuning_.terms.drag;
    for (int b = 0; b < bodyCount(); ++b) {
        const float own = setup_.placements[b].drag;
        if (!(own >= 0.0f)) continue;
        const float extra = own * tuning_.terms.drag - world;
        if (extra == 0.0f) continue;
        const BodyRange& r = ranges_[b];
        for (int i = r.firstNode; i < r.firstNode + r.nodeCount; ++i) {
            Float4 &x = v.position[i], &u = v.velocity[i];
            if (x.w == 0.0f) continue;
            const Float4& u0 = startVelocity_[i];
            const float k = extra / u.w * dt;
            const float dx = u0.x * k, dy = u0.y * k, dz = u0.z * k;
            u = Float4{u.x - dx, u.y - dy, u.z - dz, u.w};
            x = Float4{x.x - dx * dt, x.y - dy * dt, x.z - dz * dt, x.w};
        }
    }
}

// The steps before step 0: the inflate ramp run to its end, the bodies
// stepped with the balls and the obstacles held where they start, then
// stopped where they came to rest; the world then starts from there.
void World::settle() {
    settling_ = true;
    for (int i = 0; i < 100000; ++i) {  // the ramp's length, bounded for any step
        const float next = nextPressure();
        if (next == pressure) break;
        pressure = next;
    }
    const std::vector<Ball> balls = balls_;
    const Node heavy = heavyBall_;
    const bool ledger = ledgerOn_;
    ledgerOn_ = false;
    for (int s = 0; s < setup_.settle; ++s) {
        balls_.assign(balls.begin(), balls.end());
        heavyBall_ = heavy;
        step();
    }
    balls_.assign(balls.begin(), balls.end());
    heavyBall_ = heavy;
    ledgerOn_ = ledger;
    settling_ = false;
    gatherArrays();
    for (int i = 0; i < nodeCount(); ++i) {
        Float4& u = arrays_.velocity[i];
        u = Float4{0.0f, 0.0f, 0.0f, u.w};
    }
    std::fill(arrays_.contactBits.begin(), arrays_.contactBits.end(), static_cast<unsigned char>(0));
    structsStale_ = true;
    steps_ = 0;
    time_ = 0.0;
    ledger_ = EnergyLedger();
    ledgerStale_ = true;
}
