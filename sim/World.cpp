// A world's making: its bodies combined from a setup, its start and
// reset, its tuning, its contact spheres, and the checks and actions a
// user's program calls between steps.

#include "sim/World.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "sim/Physics.h"

WorldTuning startTuning(const SceneVariant& variant, const Material& material) {
    return {material.timeStep,  material.substeps, material.drag, physics::kNodeGravity, variant.ballGravity, 1.0f,
            variant.ballRadius, variant.ballMass,  false,         physics::Terms()};
}

WorldTuning startTuning(const SceneVariant& variant, const Body& body) {
    WorldTuning t = startTuning(variant, body.material);
    t.substeps = body.substeps();
    t.skinContact = body.material != Material();
    return t;
}

namespace {

bool isZero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

/// Whether a body stands where it was built, pinned as built, at rest.
bool asBuilt(const World::Placement& p) { return isZero(p.at) && isZero(p.velocity) && p.pinned; }

/// Body `b` at `place`, appended to `all` where `r` says its elements go.
void appendBody(Body& all, const Body& b, const World::Placement& place, const World::BodyRange& r) {
    const int nodes = r.firstNode, edges = r.firstSpring, faces = r.firstFace, ownEdges = r.springCount;
    for (int n = 0; n < b.nodeCount(); ++n) {
        const Vec3& p = b.positions[n];
        all.positions.push_back({p.x + place.at.x, p.y + place.at.y, p.z + place.at.z});
        all.masses.push_back(b.masses[n]);
        all.pinned.push_back(place.pinned ? b.pinned[n] : 0);
    }
    for (int k = 0; k < b.springCount(); ++k) {
        Body::Link l = b.springs[k];
        l.a += nodes;
        l.b += nodes;
        if (k < ownEdges)
            all.springs[static_cast<std::size_t>(edges + k)] = l;
        else
            all.springs.push_back(l);
    }
    for (const Body::Face& f : b.faces) all.faces.push_back({f.a + nodes, f.b + nodes, f.c + nodes});
    const int listBase = static_cast<int>(all.lists.size());
    for (int n = 0; n < b.listCount(); ++n) all.listStart.push_back(listBase + b.listStart[n + 1]);
    for (int face : b.lists) all.lists.push_back(face + faces);
}

/// The bodies of `setup` in their places, one after the other: nodes, faces
/// and face lists in body order; the edge springs of every body, then the
/// bending springs of every body. One body in its own place is itself.
Body combine(const World::Setup& setup, std::vector<World::BodyRange>& ranges) {
    ranges.assign(setup.bodies.size(), World::BodyRange());
    if (setup.bodies.size() == 1 && asBuilt(setup.placements[0])) {
        const Body& b = setup.bodies[0];
        ranges[0] = {0,
                     b.nodeCount(),
                     0,
                     b.springCount() - b.bendingSprings,
                     b.springCount() - b.bendingSprings,
                     b.bendingSprings,
                     0,
                     b.faceCount()};
        return b;
    }
    Body all;
    if (!setup.bodies.empty()) {
        all.gas = setup.bodies[0].gas;
        all.material = setup.bodies[0].material;
    }
    int edges = 0;
    for (const Body& b : setup.bodies) edges += b.springCount() - b.bendingSprings;
    int nodes = 0, bending = edges, faces = 0;
    all.springs.resize(static_cast<std::size_t>(edges));
    edges = 0;
    for (std::size_t i = 0; i < setup.bodies.size(); ++i) {
        const Body& b = setup.bodies[i];
        const World::Placement& place = setup.placements[i];
        World::BodyRange& r = ranges[i];
        const int ownEdges = b.springCount() - b.bendingSprings;
        r = {nodes, b.nodeCount(), edges, ownEdges, bending, b.bendingSprings, faces, b.faceCount()};
        appendBody(all, b, place, r);
        nodes += b.nodeCount();
        edges += ownEdges;
        bending += b.bendingSprings;
        faces += b.faceCount();
    }
    all.bendingSprings = bending - edges;
    return all;
}

}  // namespace

World::World(const SceneVariant& v, Body body, RandomSource random)
    : variant_(&v), startRandom_(random), random_(random) {
    balls_.reserve(kBallLimit);  // stepping never allocates
    setup_.bodies.push_back(std::move(body));
    setup_.placements.emplace_back();
    body_ = combine(setup_, ranges_);
    tuning_ = startTuning(v, body_);
    reset();
}

void World::setVariant(const SceneVariant& variant) {
    variant_ = &variant;
    reset();
}

void World::setBody(Body body) {
    Setup setup;
    setup.bodies.push_back(std::move(body));
    setup.placements.emplace_back();
    setSetup(std::move(setup));
}

void World::setSetup(Setup setup) {
    setup_ = std::move(setup);
    if (setup_.variant) variant_ = setup_.variant;
    if (setup_.bodies.empty()) {  // a world without a body is a world of the empty body
        setup_.bodies.emplace_back();
        setup_.placements.emplace_back();
    }
    setup_.placements.resize(setup_.bodies.size());
    body_ = combine(setup_, ranges_);
    float farthest = 0.0f;
    for (const Vec3& p : body_.positions) farthest = std::max(farthest, p.length());
    for (const Obstacle& o : setup_.obstacles) farthest = std::max(farthest, o.center.length());
    for (const BallStart& b : setup_.balls) farthest = std::max(farthest, b.at.length());
    escapeRadius_ = std::max(kEscapeRadius, 1.5f * farthest);
    reset();
}

void World::reset() {
    takeStartTuning();
    buildElements();
    startGas();
    measureContacts();
    measureBuiltVolumes();
    startBodiesMoving();
    steps_ = 0;
    time_ = 0.0;
    ledger_ = EnergyLedger();
    ledgerStale_ = true;
    inflating = variant_->inflating;
    pressure = variant_->startPressure;
    random_ = startRandom_;
    startBalls();
    if (setup_.atStart) setup_.atStart(*this);
    substepsNow_ = tuning_.substeps;
    startPosition_.resize(static_cast<std::size_t>(nodeCount()));
    startVelocity_.resize(static_cast<std::size_t>(nodeCount()));
    if (setup_.settle > 0) settle();
}

void World::takeStartTuning() {
    tuning_ = ::startTuning(*variant_, body_);
    // A world of several bodies steps with the most substeps any needs, and
    // meets the balls with the skin contact if any body has a material of its own.
    for (const Body& b : setup_.bodies) {
        tuning_.substeps = std::max(tuning_.substeps, b.substeps());
        tuning_.skinContact = tuning_.skinContact || b.material != Material();
    }
}

// The first body's gas and its volume as built, which the first step sums
// again before the gas reads it: a world just started shows its volume and
// pressure. No body torn yet.
void World::startGas() {
    gasConstant = body_.gas;
    volume = body_.builtVolume();
    others_.assign(ranges_.size() - 1, BodyGas());
    tornAt_.assign(ranges_.size(), -1);
    insides_.assign(ranges_.size(), 0.0f);
}

// In a world of several bodies, each body's gas and volume as built.
void World::measureBuiltVolumes() {
    if (ranges_.size() <= 1) return;
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
        const BodyRange& r = ranges_[i];
        float built = 0.0f;
        for (int f = r.firstFace; f < r.firstFace + r.faceCount; ++f) {
            const Body::Face& face = body_.faces[f];
            const Vec3 &a = body_.positions[face.a], &b = body_.positions[face.b], &c = body_.positions[face.c];
            built = built + physics::faceGeometryOf(a, b, c).volume;
        }
        if (i == 0)
            volume = built;
        else
            others_[i - 1] = {setup_.bodies[i].gas, built};
    }
}

void World::startBodiesMoving() {
    // Every free node of a body starts at the body's speed.
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
        const Vec3& v = setup_.placements[i].velocity;
        if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) continue;
        for (int n = ranges_[i].firstNode; n < ranges_[i].firstNode + ranges_[i].nodeCount; ++n)
            if (!nodes_[n].fixed) nodes_[n].velocity = v;
    }
}

// The balls a world starts with: the variant's first falling ball or the
// setup's; or the heavy ball, where the setup puts it.
void World::startBalls() {
    balls_.clear();
    ballsGone_ = 0;
    heavyBall_ = Node(kHeavyBallStartX, kHeavyBallHeight, 0.0f);
    ballRadius_ = 0.0f;
    if (variant_->ballKind == BallKind::Falling) {
        if (setup_.balls.empty()) addBall();  // a world always starts with one ball, or its own
        for (const BallStart& start : setup_.balls) {
            if (ballCount() >= kBallLimit) break;
            Ball& ball =
                balls_.emplace_back(random_, start.radius > 0.0f ? start.radius : tuning_.ballRadius, tuning_.ballMass);
            ball.id = ballCount() - 1 + ballsGone_;
            ball.position = start.at;
            ball.velocity = start.velocity;
        }
    } else {
        heavyBall_.mass = tuning_.ballMass;
        ballRadius_ = tuning_.ballRadius;
        if (!setup_.balls.empty()) {
            heavyBall_.position = setup_.balls[0].at;
            heavyBall_.velocity = setup_.balls[0].velocity;
            if (setup_.balls[0].radius > 0.0f) ballRadius_ = setup_.balls[0].radius;
        }
    }
}

// Each node's contact sphere: kContactRadiusShare of the mean length of its
// edges as built; and which body each node belongs to.
void World::measureContacts() {
    contactRadii_.clear();
    largestContactRadius_ = 0.0f;
    const Body& b = body_;
    std::vector<float> total(b.positions.size(), 0.0f);
    std::vector<int> edges(b.positions.size(), 0);
    for (int s = 0; s < b.springCount() - b.bendingSprings; ++s) {
        const Body::Link& l = b.springs[s];
        const float length = b.positions[l.a].distanceTo(b.positions[l.b]);
        total[l.a] += length;
        total[l.b] += length;
        ++edges[l.a];
        ++edges[l.b];
    }
    edgeScale_.assign(b.positions.size(), 0.0f);
    largestEdgeScale_ = 0.0f;
    for (std::size_t i = 0; i < edgeScale_.size(); ++i) {
        edgeScale_[i] = edges[i] > 0 ? total[i] / static_cast<float>(edges[i]) : 0.0f;
        largestEdgeScale_ = std::max(largestEdgeScale_, edgeScale_[i]);
    }
    bodyOfNode_.assign(b.positions.size(), 0);
    faceBody_.assign(b.faces.size(), 0);
    shortestEdgeScale_ = 0.0f;
    for (std::size_t r = 0; r < ranges_.size(); ++r) {
        const BodyRange& range = ranges_[r];
        double sum = 0.0;
        for (int n = range.firstNode; n < range.firstNode + range.nodeCount; ++n) {
            bodyOfNode_[n] = int(r);
            sum += edgeScale_[n];
        }
        for (int f = range.firstFace; f < range.firstFace + range.faceCount; ++f) faceBody_[f] = int(r);
        const float mean = range.nodeCount > 0 ? static_cast<float>(sum / range.nodeCount) : 0.0f;
        if (mean > 0.0f && (shortestEdgeScale_ == 0.0f || mean < shortestEdgeScale_)) shortestEdgeScale_ = mean;
    }
    // Every world keeps its contact spheres: one that steps as the programs
    // do meets itself once its gas is switched off.
    contactRadii_.resize(b.positions.size(), 0.0f);
    for (std::size_t i = 0; i < contactRadii_.size(); ++i) {
        contactRadii_[i] = kContactRadiusShare * edgeScale_[i];
        largestContactRadius_ = std::max(largestContactRadius_, contactRadii_[i]);
    }
}

void World::setTuning(const WorldTuning& tuning) {
    const bool springsChange =
        tuning.stiffnessScale != tuning_.stiffnessScale || tuning.terms.preTension != tuning_.terms.preTension;
    tuning_ = tuning;
    ledgerStale_ = true;
    if (tuning_.substeps < 1) tuning_.substeps = 1;
    substepsNow_ = tuning_.substeps;
    if (springsChange) applySpringConstants();
    for (Ball& ball : balls_) {
        ball.radius = tuning_.ballRadius;
        ball.mass = tuning_.ballMass;
    }
    if (variant_->ballKind == BallKind::Heavy) {
        heavyBall_.mass = tuning_.ballMass;
        ballRadius_ = tuning_.ballRadius;
    }
}

float World::stableSubstep() const {
    std::vector<Vec3> positions;
    positions.reserve(nodes().size());
    for (const Node& n : nodes()) positions.push_back(n.position);
    return stableTimeStep(body_, positions, tuning_.stiffnessScale, tuning_.drag);
}

namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool finite(const Node& n) { return finite(n.position) && finite(n.velocity) && finite(n.force); }

bool finite(const Float4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

bool World::isFinite() const {
    if (!std::isfinite(volume) || !std::isfinite(pressure)) return false;
    if (structsStale_) {
        // The newest state is in the step's arrays: read it there, rather
        // than bring every element up to date (and every node's normal)
        // after each step.
        for (int i = 0; i < nodeCount(); ++i) {
            const bool carried = arrays_.contactBits[i / kBlock] >> (i % kBlock) & 1u;
            if (!finite(arrays_.position[i]) || !finite(arrays_.velocity[i]) ||
                (carried && !finite(arrays_.contact[i])))
                return false;
        }
    } else {
        for (const Node& n : nodes_)
            if (!finite(n)) return false;
    }
    for (const Ball& b : balls_)
        if (!finite(b)) return false;
    return variant_->ballKind != BallKind::Heavy || finite(heavyBall_);
}

void World::kick(int node, const Vec3& velocity) {
    if (node < 0 || node >= nodeCount()) return;
    // Only the axes the kick has: adding 0 would turn a -0 into +0.
    Vec3& v = nodes()[node].velocity;
    if (velocity.x != 0.0f) v.x += velocity.x;
    if (velocity.y != 0.0f) v.y += velocity.y;
    if (velocity.z != 0.0f) v.z += velocity.z;
}
