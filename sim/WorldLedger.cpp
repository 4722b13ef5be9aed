// What the instruments read of a world: its energies, the ledger that counts
// where energy goes during the steps, the forces on one node, and each
// body's gas as the gas law sees it. Nothing here changes how the world
// steps: the ledger reads the state between the phases of a step.
//
// How the ledger counts. The energies of a state are the kinetic energy and
// the potentials whose forces the step applies: the springs', gravity's, the
// inside gas's and the outside pressure's (each formula in sim/Physics.h).
// What moves energy out of them is counted where it happens:
//
// - a mass integrated from x0 to x1 over a substep takes, besides those
//   forces, its drag -c v and any contact force carried into the substep:
//   their work over x1 - x0 is what the drag took and what the contact gave;
// - a floor bounce takes (1 - 0.8^2) of the vertical energy of motion;
// - under the programs' contact rules a ball's push puts nodes onto its
//   surface: what that moved (the springs, gravity, the gas and the outside
//   pressure over the faces about the pushed nodes) and the work of the
//   pushes the balls and nodes carry into their next integration are put in
//   by those rules, a source of their own;
// - what a contact that changes only speeds changes (the skin contact,
//   obstacles, bodies meeting) is the contacts';
// - a ball that leaves the world takes its energy with it, a skin that tears
//   lets out its gas and the outside pressure's share;
// - the inflate ramp changes the amount of gas: the gas's energy at the
//   same volume changes by what the ramp put in;
// - whatever changed the state between two steps (a kick, the mouse, a ball
//   dropped, a setting) put in the difference it made.
//
// What is left, the drift, is the integrator's own error: semi-implicit
// Euler's work of a force taken at the start of a substep against its
// potential's change over the substep, which shrinks with the step.

#include <algorithm>
#include <cmath>

#include "sim/Physics.h"
#include "sim/World.h"
#include "sim/WorldEnergyTerms.h"

using namespace energy_terms;

void World::setEnergyLedger(bool on) {
    ledgerOn_ = on;
    ledger_ = EnergyLedger();
    ledgerStale_ = true;
    if (on) buildLedgerLists();
}

// Which springs and faces act on each node, and room for everything a
// step's counting keeps, so a step with the ledger allocates nothing.
void World::buildLedgerLists() {
    const int nodes = nodeCount(), springs = springCount(), faces = triangleCount();
    springStart_.assign(static_cast<std::size_t>(nodes) + 1, 0);
    for (const Body::Link& l : body_.springs) {
        ++springStart_[l.a + 1];
        ++springStart_[l.b + 1];
    }
    for (int i = 0; i < nodes; ++i) springStart_[i + 1] += springStart_[i];
    springsOfNode_.assign(static_cast<std::size_t>(springStart_[nodes]), 0);
    std::vector<int> next(springStart_.begin(), springStart_.end() - 1);
    for (int s = 0; s < springs; ++s) {
        springsOfNode_[next[body_.springs[s].a]++] = s;
        springsOfNode_[next[body_.springs[s].b]++] = s;
    }
    faceStart_.assign(static_cast<std::size_t>(nodes) + 1, 0);
    for (const Body::Face& f : body_.faces)
        for (int c : {f.a, f.b, f.c}) ++faceStart_[c + 1];
    for (int i = 0; i < nodes; ++i) faceStart_[i + 1] += faceStart_[i];
    facesOfNode_.assign(static_cast<std::size_t>(faceStart_[nodes]), 0);
    next.assign(faceStart_.begin(), faceStart_.end() - 1);
    for (int f = 0; f < faces; ++f)
        for (int c : {body_.faces[f].a, body_.faces[f].b, body_.faces[f].c}) facesOfNode_[next[c]++] = f;
    bodyOfFace_.assign(static_cast<std::size_t>(faces), 0);
    for (int b = 0; b < bodyCount(); ++b)
        for (int f = ranges_[b].firstFace; f < ranges_[b].firstFace + ranges_[b].faceCount; ++f) bodyOfFace_[f] = b;
    pushedAt_.assign(static_cast<std::size_t>(nodes), -1);
    pushes_.clear();
    pushes_.reserve(static_cast<std::size_t>(nodes));
    springMark_.assign(static_cast<std::size_t>(springs), 0u);
    faceMark_.assign(static_cast<std::size_t>(faces), 0u);
    mark_ = 0;
    pushVolume_.assign(static_cast<std::size_t>(bodyCount()), 0.0);
    ledgerGas_.assign(static_cast<std::size_t>(bodyCount()), 0.0f);
    ledgerVolumes_.assign(static_cast<std::size_t>(bodyCount()), 0.0);
    prePosition_.assign(static_cast<std::size_t>(nodes), Float4{0, 0, 0, 0});
    preVelocity_.assign(static_cast<std::size_t>(nodes), Float4{0, 0, 0, 0});
    preContact_.assign(static_cast<std::size_t>(nodes), Float4{0, 0, 0, 0});
    preBits_.assign(arrays_.contactBits.size(), 0);
    for (Part& part : parts_) part.pushed.reserve(part.contacts.capacity());
}

// What changed between the last step and this one was put in by the user.
void World::ledgerBeginStep() {
    bool changed = ledgerStale_ || pressure != ledgerPressure_ || ledgerGas_.size() != ranges_.size();
    for (int b = 0; !changed && b < bodyCount(); ++b) changed = gasOf(b) != ledgerGas_[b];
    if (!ledger_.started) {
        preValid_ = false;
        ledger_.now = measureEnergies(&ledgerVolumes_);
        ledger_.start = ledger_.now.total();
        ledger_.started = true;
    } else if (changed) {
        preValid_ = false;
        const Energies now = measureEnergies(&ledgerVolumes_);
        ledger_.flows.user += now.total() - ledger_.now.total();
        ledger_.now = now;
    }
    ledgerStale_ = false;
}

// The ramp changes the amount of gas at the volume the body has.
void World::ledgerPumped(float before) {
    if (pressure == before) return;
    for (int b = 0; b < bodyCount(); ++b) {
        if (tornAt_[b] >= 0) continue;
        const double now = gasAmountOf(b);
        const double then = static_cast<double>(gasOf(b)) * before * variant_->gasFactor * tuning_.terms.gas;
        const double volume = ledgerVolumes_[b];
        ledger_.flows.pumped += gasEnergyAt(now, volume, *variant_) - gasEnergyAt(then, volume, *variant_);
    }
}

void World::ledgerEndStep() {
    ledger_.now = measureEnergies(&ledgerVolumes_);
    ledgerGas_.resize(ranges_.size());
    for (int b = 0; b < bodyCount(); ++b) ledgerGas_[b] = gasOf(b);
    ledgerPressure_ = pressure;
    ledgerStale_ = false;
}

void World::ledgerBeforeNodes() {
    preValid_ = true;
    const auto n = static_cast<std::ptrdiff_t>(nodeCount());
    std::copy(arrays_.position.begin(), arrays_.position.begin() + n, prePosition_.begin());
    std::copy(arrays_.velocity.begin(), arrays_.velocity.begin() + n, preVelocity_.begin());
    std::copy(arrays_.contact.begin(), arrays_.contact.begin() + n, preContact_.begin());
    std::copy(arrays_.contactBits.begin(), arrays_.contactBits.end(), preBits_.begin());
}

void World::ledgerBallMoved(const Node& ball, const Vec3& v0, const Vec3& bounced, const Vec3& contact) {
    EnergyFlows& flows = ledger_.flows;
    const double mass = ball.mass;
    flows.floor += 0.5 * mass * (double(v0.y) * v0.y - double(bounced.y) * bounced.y);
    // As for the nodes: the forces act at the mean of the speeds before and after.
    const double half = 0.5 * substepTime();
    const double dx = (double(bounced.x) + ball.velocity.x) * half, dy = (double(bounced.y) + ball.velocity.y) * half,
                 dz = (double(bounced.z) + ball.velocity.z) * half;
    const double drag = physics::kDrag * tuning_.terms.drag;
    flows.drag += drag * (bounced.x * dx + bounced.y * dy + bounced.z * dz);
    flows.programs += contact.x * dx + contact.y * dy + contact.z * dz;
}

void World::gatherPushes() {
    for (Part& part : parts_) {
        for (const Pushed& p : part.pushed) {
            if (pushedAt_[p.node] >= 0) continue;  // pushed again by another ball: its first place counts
            pushedAt_[p.node] = static_cast<int>(pushes_.size());
            pushes_.push_back(p);
        }
        part.pushed.clear();
    }
}

// The nodes moved from where the substep found them (before the node
// phase) to where they were integrated to, before any ball pushed them.
void World::ledgerAfterNodes() {
    gatherPushes();
    EnergyFlows& flows = ledger_.flows;
    const double drag = tuning_.drag * tuning_.terms.drag;
    const bool ownDrag = hasBodyDrag();
    const double dt = substepTime();
    for (int i = 0; i < nodeCount(); ++i) {
        const Float4 &x0 = prePosition_[i], &v0 = preVelocity_[i];
        float vy = v0.y;
        physics::bounce(x0.y, vy, 0.0f);
        flows.floor += 0.5 * v0.w * (double(v0.y) * v0.y - double(vy) * vy);
        if (x0.w == 0.0f) continue;  // pinned: it does not move
        // The drag and the carried contact act over the substep at the
        // mean of the speeds it began and ended with: their work so is
        // exactly their share of the change of the energy of motion.
        const Float4& v1 = pushedAt_[i] >= 0 ? pushes_[pushedAt_[i]].velocity : arrays_.velocity[i];
        const double half = 0.5 * dt;
        const double dx = (double(v0.x) + v1.x) * half, dy = (double(vy) + v1.y) * half,
                     dz = (double(v0.z) + v1.z) * half;
        flows.drag += (ownDrag ? dragOf(i) : drag) * (v0.x * dx + vy * dy + v0.z * dz);
        if (preBits_[i / kBlock] >> (i % kBlock) & 1u) {
            const Float4& f = preContact_[i];
            flows.programs += f.x * dx + f.y * dy + f.z * dz;
        }
    }
    bookOutsideRule();
    ledger_.flows.programs += bookPushes(true);
}

// The continuous contacts' substep: each node's drag at the velocity it
// began with, and each contact impulse on each point it acted on, over
// the mean of the point's velocities at the substep's start and end (see
// physics::impulseWork); the floor's apart. A resting point's impulse does
// no work. Then the outside pressure's face rule, and what holding points
// on their surfaces moved.
void World::ledgerAfterContinuous() {
    EnergyFlows& flows = ledger_.flows;
    const double dt = substepTime();
    auto book = [&flows](const ContactPoint& p, const double(&v0)[3], const double(&v1)[3]) {
        const double floor[3] = {p.floorImpulse.x, p.floorImpulse.y, p.floorImpulse.z};
        const double other[3] = {p.contactImpulse.x, p.contactImpulse.y, p.contactImpulse.z};
        flows.floor -= physics::impulseWork(floor, v0, v1);
        flows.contacts -= physics::impulseWork(other, v0, v1);
    };
    for (int i = 0; i < nodeCount(); ++i) {
        const Float4 &x0 = prePosition_[i], &u0 = preVelocity_[i], &u1 = arrays_.velocity[i];
        if (x0.w == 0.0f) continue;  // pinned: it does not move
        const double v0[3] = {u0.x, u0.y, u0.z}, v1[3] = {u1.x, u1.y, u1.z};
        const double drag = dragOf(i);
        flows.drag += drag * (v0[0] * (v0[0] + v1[0]) + v0[1] * (v0[1] + v1[1]) + v0[2] * (v0[2] + v1[2])) * 0.5 * dt;
        if (pointOf_[i] >= 0) book(solver_.points[pointOf_[i]], v0, v1);
    }
    const double ballDrag = physics::kDrag * tuning_.terms.drag;
    for (std::size_t k = 0; k < ballStart_.size(); ++k) {
        const Node& b = variant_->ballKind == BallKind::Heavy ? heavyBall_ : balls_[k];
        const Vec3& u0 = ballStartVelocity_[k];
        const double v0[3] = {u0.x, u0.y, u0.z}, v1[3] = {b.velocity.x, b.velocity.y, b.velocity.z};
        if (!settling_)
            flows.drag +=
                ballDrag * (v0[0] * (v0[0] + v1[0]) + v0[1] * (v0[1] + v1[1]) + v0[2] * (v0[2] + v1[2])) * 0.5 * dt;
        const int p = pointOf_[static_cast<std::size_t>(nodeCount()) + k];
        if (p >= 0) book(solver_.points[p], v0, v1);
    }
    bookOutsideRule();
    ledger_.flows.floor -= bookPushes(false);  // the floor held them
}

// The outside pressure's push on each face's corners, at the pressure of
// its centre (the step's arrays hold the faces as the forces phase found
// them), against the gradient of its energy, over the corners' moves in
// this substep. A pushed node's move is the contact's (see bookPushes).
void World::bookOutsideRule() {
    const float factor = outsideFactor();
    if (factor == 0.0f) return;
    double work = 0.0;
    for (int b = 0; b < bodyCount(); ++b) {
        if (tornAt_[b] >= 0) continue;
        for (int f = ranges_[b].firstFace; f < ranges_[b].firstFace + ranges_[b].faceCount; ++f) {
            const Body::Face& face = body_.faces[f];
            const int corners[3] = {face.a, face.b, face.c};
            double at[3][3], gradient[3][3];
            for (int k = 0; k < 3; ++k) {
                const Float4& p = prePosition_[corners[k]];
                at[k][0] = p.x;
                at[k][1] = p.y;
                at[k][2] = p.z;
            }
            physics::outsideEnergyGradient(factor, at, gradient);
            const double push =
                -double(physics::outsidePressure(factor, arrays_.faceCy[f])) * arrays_.faceArea[f] / 3.0;
            const double nx = arrays_.faceNx[f], ny = arrays_.faceNy[f], nz = arrays_.faceNz[f];
            for (int k = 0; k < 3; ++k) {
                const int n = corners[k];
                if (prePosition_[n].w == 0.0f || pushedAt_[n] >= 0) continue;
                const Float4& x1 = arrays_.position[n];
                work += (push * nx + gradient[k][0]) * (double(x1.x) - at[k][0]) +
                        (push * ny + gradient[k][1]) * (double(x1.y) - at[k][1]) +
                        (push * nz + gradient[k][2]) * (double(x1.z) - at[k][2]);
            }
        }
    }
    ledger_.flows.outsideRule -= work;
}

// The heavy ball pushes before the forces phase: a pushed node was moved
// into it by the last substep's integration, from where that began, with
// the forces still in the step's arrays; unless the world was changed or
// started since.
void World::ledgerPushes() {
    gatherPushes();
    ledger_.flows.programs += bookPushes(preValid_);
}

// What the balls' pushes moved: the pushed nodes' springs, gravity and
// speed, and the gas and the outside pressure over their faces. A node a
// ball holds on its surface is moved into the ball by every integration
// and put back by every push, by its depth in the ball whatever the time
// step: the potentials' change over that move beyond what the forces at
// its start did (the integration's share, from `origin` to where it was
// pushed) goes to the contact too. The forces are those of the step's
// arrays, taken at `origin` by the forces phase before the integration.
double World::bookPushes(bool fromOrigin) {
    if (pushes_.empty()) return 0.0;
    if (++mark_ == 0) {  // the marks went round: start them again
        std::fill(springMark_.begin(), springMark_.end(), 0u);
        std::fill(faceMark_.begin(), faceMark_.end(), 0u);
        mark_ = 1;
    }
    std::fill(pushVolume_.begin(), pushVolume_.end(), 0.0);
    double change = 0.0;
    for (const Pushed& p : pushes_) {
        bookPushedMotion(p, change);
        if (fromOrigin) bookOriginForces(p, change);
        bookPushedSprings(p.node, fromOrigin, change);
        bookPushedFaces(p.node, fromOrigin, change);
    }
    bookPushedGas(change);
    for (const Pushed& p : pushes_) pushedAt_[p.node] = -1;
    pushes_.clear();
    return change;
}

// Where node `n` was before the pushes: a node not pushed where it is; a
// pushed one at the origin, or where the push found it.
const Float4& World::beforePushes(int n, bool fromOrigin) const {
    if (pushedAt_[n] < 0) return arrays_.position[n];
    return fromOrigin ? prePosition_[n] : pushes_[pushedAt_[n]].position;
}

// The pushed node's energy of motion and height, now against before the push.
void World::bookPushedMotion(const Pushed& p, double& change) const {
    const double gravity = tuning_.nodeGravity * tuning_.terms.gravity;
    const int n = p.node;
    const Float4 &v1 = arrays_.velocity[n], &v0 = p.velocity;
    change += physics::kineticEnergy(v1.w, v1.x, v1.y, v1.z) - physics::kineticEnergy(v0.w, v0.x, v0.y, v0.z);
    change += physics::gravityEnergy(v1.w, gravity, arrays_.position[n].y) -
              physics::gravityEnergy(v1.w, gravity, p.position.y);
}

// The work of the springs' and faces' forces at the origin over the
// integration, as the step applies it: over the mean of the speeds the node
// began and ended with, which is exactly what those forces gave its energy
// of motion (gravity's is its change, counted apart). The rest of the
// potentials' change over the whole move is the push's.
void World::bookOriginForces(const Pushed& p, double& change) const {
    const int n = p.node;
    const Float4& u0 = preVelocity_[n];
    float vy = u0.y;
    physics::bounce(prePosition_[n].y, vy, 0.0f);  // as the integration began
    const double half = 0.5 * substepTime();
    const double dx = (double(u0.x) + p.velocity.x) * half, dy = (double(vy) + p.velocity.y) * half,
                 dz = (double(u0.z) + p.velocity.z) * half;
    for (int k = springStart_[n]; k < springStart_[n + 1]; ++k) {
        const int s = springsOfNode_[k];
        const Float4& f = arrays_.springForce[2 * s + (body_.springs[s].a == n ? 0 : 1)];
        change += f.x * dx + f.y * dy + f.z * dz;
    }
    for (int k = faceStart_[n]; k < faceStart_[n + 1]; ++k) {
        const Float4& f = arrays_.faceForce[facesOfNode_[k]];
        change += f.x * dx + f.y * dy + f.z * dz;
    }
}

// The energy of node `n`'s springs not yet counted, now against before the pushes.
void World::bookPushedSprings(int n, bool fromOrigin, double& change) {
    auto now = [this](int m) { return point(arrays_.position[m]); };
    for (int k = springStart_[n]; k < springStart_[n + 1]; ++k) {
        const int s = springsOfNode_[k];
        if (springMark_[s] == mark_) continue;
        springMark_[s] = mark_;
        const Body::Link& l = body_.springs[s];
        float rest, linear, quadratic;
        springConstantsOf(s, rest, linear, quadratic);
        change += physics::springEnergy(distance(now(l.a), now(l.b)) - rest, linear, quadratic) -
                  physics::springEnergy(
                      distance(point(beforePushes(l.a, fromOrigin)), point(beforePushes(l.b, fromOrigin))) - rest,
                      linear, quadratic);
    }
}

// The outside pressure's energy over node `n`'s faces not yet counted, and
// their change of their body's volume, now against before the pushes.
void World::bookPushedFaces(int n, bool fromOrigin, double& change) {
    const double factor = outsideFactor();
    auto now = [this](int m) { return point(arrays_.position[m]); };
    auto before = [this, fromOrigin](int m) { return point(beforePushes(m, fromOrigin)); };
    for (int k = faceStart_[n]; k < faceStart_[n + 1]; ++k) {
        const int f = facesOfNode_[k];
        if (faceMark_[f] == mark_) continue;
        faceMark_[f] = mark_;
        const int b = bodyOfFace_[f];
        if (tornAt_[b] >= 0) continue;
        const Body::Face& face = body_.faces[f];
        const FaceShares after = faceShares(factor, now(face.a), now(face.b), now(face.c));
        const FaceShares then = faceShares(factor, before(face.a), before(face.b), before(face.c));
        pushVolume_[b] += after.volume - then.volume;
        change += after.outside - then.outside;
    }
}

// The gas's energy depends on the whole volume: the body's now, and what it
// was before the pushes.
void World::bookPushedGas(double& change) const {
    const double factor = outsideFactor();
    for (int b = 0; b < bodyCount(); ++b) {
        if (pushVolume_[b] == 0.0) continue;
        double volume = 0.0;
        for (int f = ranges_[b].firstFace; f < ranges_[b].firstFace + ranges_[b].faceCount; ++f) {
            const Body::Face& face = body_.faces[f];
            const Point a = point(arrays_.position[face.a]), q = point(arrays_.position[face.b]),
                        c = point(arrays_.position[face.c]);
            volume += faceShares(factor, a, q, c).volume;
        }
        const double amount = gasAmountOf(b);
        change += gasEnergyAt(amount, volume, *variant_) - gasEnergyAt(amount, volume - pushVolume_[b], *variant_);
    }
}
