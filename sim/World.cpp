#include "sim/World.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "sim/Physics.h"

SceneTuning startTuning(const SceneVariant& variant, const Material& material) {
    return {material.timeStep,  material.substeps, material.drag, physics::kNodeGravity, variant.ballGravity, 1.0f,
            variant.ballRadius, variant.ballMass,  false,         physics::Terms()};
}

SceneTuning startTuning(const SceneVariant& variant, const Body& body) {
    SceneTuning t = startTuning(variant, body.material);
    t.substeps = body.substeps();
    t.skinContact = body.material != Material();
    return t;
}

namespace {

/// The bodies of `setup` in their places, one after the other: nodes, faces
/// and face lists in body order; the edge springs of every body, then the
/// bending springs of every body. One body in its own place is itself.
bool isZero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

/// Whether a body stands where it was built, pinned as built, at rest.
bool asBuilt(const World::Placement& p) { return isZero(p.at) && isZero(p.velocity) && p.pinned; }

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
    tuning_ = startTuning(*variant_, body_);
    // A world of several bodies steps with the most substeps any needs, and
    // meets the balls with the skin contact if any body has a material of its own.
    for (const Body& b : setup_.bodies) {
        tuning_.substeps = std::max(tuning_.substeps, b.substeps());
        tuning_.skinContact = tuning_.skinContact || b.material != Material();
    }
    buildElements();
    gasConstant = body_.gas;
    // The volume as built, which the first step sums again before the gas
    // reads it: a world just started shows its volume and pressure.
    volume = body_.builtVolume();
    others_.assign(ranges_.size() - 1, BodyGas());
    tornAt_.assign(ranges_.size(), -1);
    insides_.assign(ranges_.size(), 0.0f);
    measureContacts();
    if (ranges_.size() > 1) {
        for (std::size_t i = 0; i < ranges_.size(); ++i) {
            const BodyRange& r = ranges_[i];
            float built = 0.0f;
            for (int f = r.firstFace; f < r.firstFace + r.faceCount; ++f) {
                const Body::Face& face = body_.faces[f];
                const Vec3 &a = body_.positions[face.a], &b = body_.positions[face.b], &c = body_.positions[face.c];
                built = built + physics::faceGeometry(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z).volume;
            }
            if (i == 0)
                volume = built;
            else
                others_[i - 1] = {setup_.bodies[i].gas, built};
        }
    }
    // Every free node of a body starts at the body's speed.
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
        const Vec3& v = setup_.placements[i].velocity;
        if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) continue;
        for (int n = ranges_[i].firstNode; n < ranges_[i].firstNode + ranges_[i].nodeCount; ++n)
            if (!nodes_[n].fixed) nodes_[n].velocity = v;
    }
    steps_ = 0;
    time_ = 0.0;
    ledger_ = EnergyLedger();
    ledgerStale_ = true;
    inflating = variant_->inflating;
    pressure = variant_->startPressure;
    random_ = startRandom_;
    balls_.clear();
    ballsGone_ = 0;
    heavyBall_ = Node(kHeavyBallStartX, kHeavyBallHeight, 0.0f);
    ballRadius_ = 0.0f;
    if (variant_->ballKind == BallKind::Falling) {
        if (setup_.balls.empty()) addBall();  // a scene always starts with one ball, or its own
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
    if (setup_.atStart) setup_.atStart(*this);
    substepsNow_ = tuning_.substeps;
    startPosition_.resize(static_cast<std::size_t>(nodeCount()));
    startVelocity_.resize(static_cast<std::size_t>(nodeCount()));
    if (setup_.settle > 0) settle();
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

void World::setTuning(const SceneTuning& tuning) {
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

std::size_t WorldState::bytes() const {
    return (position.capacity() + velocity.capacity() + contact.capacity()) * sizeof(Float4) + contactBits.capacity() +
           balls.capacity() * sizeof(Ball);
}

void World::saveState(WorldState& s) const {
    s.variant = variant_;
    s.tuning = tuning_;
    if (arraysStale_) {
        // The elements were handed out for change: they hold the state, as
        // the next step would gather it.
        const_cast<World*>(this)->gatherArrays();
    }
    s.position = arrays_.position;
    s.velocity = arrays_.velocity;
    s.contact = arrays_.contact;
    s.contactBits = arrays_.contactBits;
    s.balls.assign(balls_.begin(), balls_.end());
    s.heavyBall = heavyBall_;
    s.heavyBallRadius = ballRadius_;
    s.ballsGone = ballsGone_;
    s.random = random_;
    s.gasConstant = gasConstant;
    s.volume = volume;
    s.pressure = pressure;
    s.inflating = inflating;
    s.otherGas.clear();
    s.otherVolume.clear();
    for (const BodyGas& g : others_) {
        s.otherGas.push_back(g.gas);
        s.otherVolume.push_back(g.volume);
    }
    s.tornAt = tornAt_;
    s.steps = steps_;
    s.time = time_;
    s.ledger = ledger_;
}

bool World::restoreState(const WorldState& s) {
    if (s.position.size() != arrays_.position.size() || s.velocity.size() != arrays_.velocity.size() ||
        s.contact.size() != arrays_.contact.size() || s.contactBits.size() != arrays_.contactBits.size() ||
        s.otherGas.size() != others_.size() || s.tornAt.size() != tornAt_.size())
        return false;
    variant_ = s.variant;
    tuning_ = s.tuning;
    substepsNow_ = tuning_.substeps;
    applySpringConstants();
    // Into the arrays in place: the step's view points at them.
    std::copy(s.position.begin(), s.position.end(), arrays_.position.begin());
    std::copy(s.velocity.begin(), s.velocity.end(), arrays_.velocity.begin());
    std::copy(s.contact.begin(), s.contact.end(), arrays_.contact.begin());
    std::copy(s.contactBits.begin(), s.contactBits.end(), arrays_.contactBits.begin());
    balls_.assign(s.balls.begin(), s.balls.end());
    heavyBall_ = s.heavyBall;
    ballRadius_ = s.heavyBallRadius;
    ballsGone_ = s.ballsGone;
    random_ = s.random;
    gasConstant = s.gasConstant;
    volume = s.volume;
    pressure = s.pressure;
    inflating = s.inflating;
    for (std::size_t i = 0; i < others_.size(); ++i) others_[i] = {s.otherGas[i], s.otherVolume[i]};
    tornAt_ = s.tornAt;
    steps_ = s.steps;
    time_ = s.time;
    ledger_ = s.ledger;
    ledgerStale_ = true;
    // The faces' geometry is the step's own and is not kept: taken again
    // from the positions, so the restored body is drawn shaded.
    stepKernels().faceGeometry(view_, BlockRange{0, (triangleCount() + 7) / 8});
    arraysStale_ = springsStale_ = false;
    structsStale_ = true;
    return true;
}

// Both stiffnesses of every spring, the body's times the scale, and its
// rest length with its pre-tension as switched: the same bits as the
// body's at scale 1 with the pre-tension on.
void World::applySpringConstants() {
    const float scale = tuning_.stiffnessScale;
    for (std::size_t i = 0; i < springs_.size(); ++i) {
        const Body::Link& link = body_.springs[i];
        springs_[i].linearStiffness = link.linearStiffness * scale;
        springs_[i].quadraticStiffness = link.quadraticStiffness * scale;
        springs_[i].restLength = physics::restLength(link.restLength, builtLength_[i], tuning_.terms.preTension);
        arrays_.linearStiffness[i] = springs_[i].linearStiffness;
        arrays_.quadraticStiffness[i] = springs_[i].quadraticStiffness;
        arrays_.restLength[i] = springs_[i].restLength;
    }
}

// ---------------------------------------------------------------- elements

std::span<Node> World::nodes() {
    syncElements();
    arraysStale_ = true;
    ledgerStale_ = true;
    return nodes_;
}

std::span<const Node> World::nodes() const {
    syncElements();
    return nodes_;
}

std::span<Spring> World::springs() {
    syncElements();  // a spring's force goes to its nodes
    arraysStale_ = springsStale_ = true;
    ledgerStale_ = true;
    return springs_;
}

std::span<const Spring> World::springs() const {
    syncElements();  // a spring is read through its nodes
    return springs_;
}

std::span<Triangle> World::triangles() {
    syncElements();
    arraysStale_ = true;  // a face's pressure goes to its nodes
    ledgerStale_ = true;
    return triangles_;
}

std::span<const Triangle> World::triangles() const {
    syncElements();
    return triangles_;
}

// The elements in the body's order, their pointers into the scene's own
// arrays, which keep their places until the next reset.
void World::buildElements() {
    const Body& b = body_;
    nodes_.clear();
    nodes_.reserve(b.positions.size());
    for (std::size_t i = 0; i < b.positions.size(); ++i) {
        Node& n = nodes_.emplace_back(b.positions[i].x, b.positions[i].y, b.positions[i].z);
        n.position = b.positions[i];
        n.fixed = b.pinned[i] != 0;
        n.mass = b.masses[i];
    }
    springs_.clear();
    springs_.reserve(b.springs.size());
    for (const Body::Link& s : b.springs)
        springs_.emplace_back(&nodes_[s.a], &nodes_[s.b], s.restLength, s.linearStiffness, s.quadraticStiffness);
    // Each edge spring's length as built, measured as the spring measured
    // it when it was made; a bending spring rests at its built length.
    builtLength_.assign(b.springs.size(), 0.0f);
    for (std::size_t i = 0; i < b.springs.size(); ++i) {
        const Body::Link& s = b.springs[i];
        Vec3 d;
        d.setDifference(b.positions[s.a], b.positions[s.b]);
        builtLength_[i] = i < b.springs.size() - static_cast<std::size_t>(b.bendingSprings) ? d.length() : s.restLength;
    }
    faceReach_ = 0.0f;
    for (const Body::Face& f : b.faces)
        for (const auto& [p, q] : {std::pair{f.a, f.b}, std::pair{f.b, f.c}, std::pair{f.c, f.a}})
            faceReach_ = std::max(faceReach_, 2.0f * b.positions[p].distanceTo(b.positions[q]));
    triangles_.clear();
    triangles_.reserve(b.faces.size());
    for (const Body::Face& f : b.faces) triangles_.emplace_back(&nodes_[f.a], &nodes_[f.b], &nodes_[f.c]);
    adjacency_.clear();
    adjacency_.reserve(b.lists.size());
    for (int face : b.lists) adjacency_.push_back(&triangles_[face]);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        Node& n = nodes_[i];
        n.adjacentCount = b.listStart[i + 1] - b.listStart[i];
        n.adjacentTriangles = n.adjacentCount ? adjacency_.data() + b.listStart[i] : nullptr;
        n.computeNormal();  // so a frame drawn before the first step is shaded
    }
    buildStepArrays();
    structsStale_ = false;
    arraysStale_ = true;
    springsStale_ = false;
    if (ledgerOn_) buildLedgerLists();
}

namespace {

constexpr int kBlock = 8;  ///< elements per block of the step's loops (see StepView)

/// Room for `count` elements in whole blocks, and the number of blocks.
int blocks(int count) { return (count + kBlock - 1) / kBlock; }
std::size_t padded(int count) { return static_cast<std::size_t>(blocks(count)) * kBlock; }

bool isPositiveZero(const Vec3& v) {
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    return std::memcmp(&v.x, zero, sizeof zero) == 0;
}

/// Every node's list of the elements that act on it (see StepView): per
/// block of nodes the start and the width, the longest list of its nodes;
/// the entries are byte offsets of the elements' force rows.
struct ForceLists {
    std::vector<int> start, width, entries;

    /// `perNode` holds each node's offsets in element order; `zeroRow` pads.
    ForceLists(const std::vector<std::vector<int>>& perNode, int zeroRow) {
        const int nodeBlocks = blocks(static_cast<int>(perNode.size()));
        start.assign(static_cast<std::size_t>(nodeBlocks), 0);
        width.assign(static_cast<std::size_t>(nodeBlocks), 0);
        for (int b = 0; b < nodeBlocks; ++b) {
            for (int k = 0; k < kBlock; ++k) {
                const std::size_t i = static_cast<std::size_t>(b) * kBlock + k;
                if (i < perNode.size()) width[b] = std::max(width[b], static_cast<int>(perNode[i].size()));
            }
            start[b] = static_cast<int>(entries.size());
            entries.resize(entries.size() + static_cast<std::size_t>(width[b]) * kBlock, zeroRow);
            for (int k = 0; k < kBlock; ++k) {
                const std::size_t i = static_cast<std::size_t>(b) * kBlock + k;
                if (i < perNode.size())
                    std::copy(perNode[i].begin(), perNode[i].end(), entries.begin() + start[b] + k * width[b]);
            }
        }
    }
};

}  // namespace

void World::buildStepArrays() {
    StepArrays a;
    const Node* base = nodes_.data();
    const int springCount = this->springCount(), faceCount = triangleCount(), nodeCount = this->nodeCount();
    const std::size_t nodeTotal = padded(nodeCount), springTotal = padded(springCount), faceTotal = padded(faceCount);
    const int stride = sizeof(Float4);
    auto node = [&](const Node* n) { return static_cast<int>(n - base); };

    // Springs; each node's list takes end A's row or end B's, in spring order.
    std::vector<std::vector<int>> springsOf(static_cast<std::size_t>(nodeCount));
    a.springA.assign(springTotal, 0);
    a.springB.assign(springTotal, 0);
    a.restLength.assign(springTotal, 1.0f);
    a.linearStiffness.assign(springTotal, 0.0f);
    a.quadraticStiffness.assign(springTotal, 0.0f);
    for (int i = 0; i < springCount; ++i) {
        const Spring& s = springs_[i];
        const int nodeA = node(s.nodeA), nodeB = node(s.nodeB);
        a.springA[i] = nodeA * stride;
        a.springB[i] = nodeB * stride;
        springsOf[nodeA].push_back(2 * i * stride);
        springsOf[nodeB].push_back((2 * i + 1) * stride);
        a.restLength[i] = s.restLength;
        a.linearStiffness[i] = s.linearStiffness;
        a.quadraticStiffness[i] = s.quadraticStiffness;
    }
    ForceLists springLists(springsOf, static_cast<int>(2 * springTotal) * stride);
    a.springForce.assign(2 * springTotal + 1, Float4{0, 0, 0, 0});

    // Faces; each node's list takes the face's row, twice where the node is
    // two of its corners, in face order.
    std::vector<std::vector<int>> facesOf(static_cast<std::size_t>(nodeCount));
    a.cornerA.assign(faceTotal, 0);
    a.cornerB.assign(faceTotal, 0);
    a.cornerC.assign(faceTotal, 0);
    for (int i = 0; i < faceCount; ++i) {
        const Triangle& t = triangles_[i];
        a.cornerA[i] = node(t.nodeA) * stride;
        a.cornerB[i] = node(t.nodeB) * stride;
        a.cornerC[i] = node(t.nodeC) * stride;
        for (const Node* c : {t.nodeA, t.nodeB, t.nodeC}) facesOf[node(c)].push_back(i * stride);
    }
    ForceLists faceLists(facesOf, static_cast<int>(faceTotal) * stride);
    a.faceForce.assign(faceTotal + 1, Float4{0, 0, 0, 0});
    for (std::vector<float>* plane :
         {&a.faceNx, &a.faceNy, &a.faceNz, &a.faceArea, &a.faceCx, &a.faceCy, &a.faceCz, &a.faceVolume})
        plane->assign(faceTotal, 0.0f);

    a.springListStart = std::move(springLists.start);
    a.springListWidth = std::move(springLists.width);
    a.springList = std::move(springLists.entries);
    a.faceListStart = std::move(faceLists.start);
    a.faceListWidth = std::move(faceLists.width);
    a.faceList = std::move(faceLists.entries);
    a.position.assign(nodeTotal, Float4{0, 0, 0, 0});
    a.velocity.assign(nodeTotal, Float4{0, 0, 0, 0});
    a.contact.assign(nodeTotal, Float4{0, 0, 0, 0});
    a.contactBits.assign(nodeTotal / kBlock, 0);
    arrays_ = std::move(a);

    view_ = StepView{nodeCount,
                     springCount,
                     faceCount,
                     arrays_.position.data(),
                     arrays_.velocity.data(),
                     arrays_.contact.data(),
                     arrays_.contactBits.data(),
                     arrays_.springListStart.data(),
                     arrays_.springListWidth.data(),
                     arrays_.springList.data(),
                     arrays_.faceListStart.data(),
                     arrays_.faceListWidth.data(),
                     arrays_.faceList.data(),
                     arrays_.springA.data(),
                     arrays_.springB.data(),
                     arrays_.restLength.data(),
                     arrays_.linearStiffness.data(),
                     arrays_.quadraticStiffness.data(),
                     arrays_.springForce.data(),
                     arrays_.cornerA.data(),
                     arrays_.cornerB.data(),
                     arrays_.cornerC.data(),
                     arrays_.faceNx.data(),
                     arrays_.faceNy.data(),
                     arrays_.faceNz.data(),
                     arrays_.faceArea.data(),
                     arrays_.faceCx.data(),
                     arrays_.faceCy.data(),
                     arrays_.faceCz.data(),
                     arrays_.faceVolume.data(),
                     arrays_.faceForce.data()};
    setThreads(threads_, threadedNodes_);  // the ranges of the new body
}

void World::gatherArrays() {
    if (!arraysStale_) return;
    for (int i = 0; i < nodeCount(); ++i) {
        const Node& n = nodes_[i];
        arrays_.position[i] = {n.position.x, n.position.y, n.position.z, n.fixed ? 0.0f : 1.0f};
        arrays_.velocity[i] = {n.velocity.x, n.velocity.y, n.velocity.z, n.mass};
        // A force of +0 is no force; anything else (-0 too) is carried.
        const unsigned char bit = static_cast<unsigned char>(1u << (i % kBlock));
        if (isPositiveZero(n.force)) {
            arrays_.contactBits[i / kBlock] &= static_cast<unsigned char>(~bit);
        } else {
            arrays_.contact[i] = {n.force.x, n.force.y, n.force.z, 0.0f};
            arrays_.contactBits[i / kBlock] |= bit;
        }
    }
    if (springsStale_) {
        for (int i = 0; i < springCount(); ++i) {
            arrays_.restLength[i] = springs_[i].restLength;
            arrays_.linearStiffness[i] = springs_[i].linearStiffness;
            arrays_.quadraticStiffness[i] = springs_[i].quadraticStiffness;
        }
    }
    arraysStale_ = springsStale_ = false;
}

// What the last step's faces and nodes became; each node's normal from its
// faces' normals, as Node::computeNormal takes it.
void World::syncElements() const {
    if (!structsStale_) return;
    structsStale_ = false;
    for (int i = 0; i < triangleCount(); ++i) {
        const StepArrays& a = arrays_;
        Triangle& t = triangles_[i];
        t.normal.set(a.faceNx[i], a.faceNy[i], a.faceNz[i]);
        t.centroid.set(a.faceCx[i], a.faceCy[i], a.faceCz[i]);
        t.area = a.faceArea[i];
    }
    for (int i = 0; i < nodeCount(); ++i) {
        const Float4 &p = arrays_.position[i], &v = arrays_.velocity[i], &c = arrays_.contact[i];
        Node& n = nodes_[i];
        n.position.set(p.x, p.y, p.z);
        n.velocity.set(v.x, v.y, v.z);
        if (arrays_.contactBits[i / kBlock] >> (i % kBlock) & 1u)
            n.force.set(c.x, c.y, c.z);
        else
            n.force.clear();
        n.computeNormal();
    }
}

World::StepBytes World::stepBytes() const {
    const double row = sizeof(Float4), word = sizeof(int);
    const double nodes = static_cast<double>(arrays_.position.size());
    const double springs = static_cast<double>(arrays_.springA.size()),
                 faces = static_cast<double>(arrays_.cornerA.size());
    const double springList = static_cast<double>(arrays_.springList.size());
    const double faceList = static_cast<double>(arrays_.faceList.size());
    StepBytes b{0.0, 0.0};
    // Springs and faces: their indices and constants, the positions; out the
    // springs' forces on both ends and the face geometry.
    b.read += springs * (2 * word + 3 * word) + faces * 3 * word + nodes * row;
    b.written += springs * 2 * row + faces * 8 * word;
    // The volume: each face's share.
    b.read += faces * word;
    // Pressure: normal, area and centroid height in, a force per face out.
    b.read += faces * 5 * word;
    b.written += faces * row;
    // Nodes: their springs' and faces' forces through the lists, positions
    // and velocities in and out.
    b.read += (springList + faceList) * (word + row) + nodes * 2 * row;
    b.written += nodes * 2 * row;
    return b;
}

// ---------------------------------------------------------------- threads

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
        part.scene = this;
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
            World& scene = *static_cast<World*>(context);
            scene.phase_(scene, scene.parts_[part]);
        },
        this);
}

// ---------------------------------------------------------------- the step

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

// Moves `pressure` one step towards the bound the inflate flag selects. The
// comparisons and the step are in double; the result is stored as a float,
// so the pressure overshoots each bound by at most one step.
void World::rampPressure() { pressure = nextPressure(); }

float World::nextPressure() const {
    double p = pressure;
    if (inflating) {
        if (p < kUpperPressure) p += variant_->pressureStep;
    } else {
        if (p > kLowerPressure) p -= variant_->pressureStep;
    }
    return static_cast<float>(p);
}

// Every face's geometry and share of the volume, and every spring's force,
// from the positions; the volume, summed in face order by part 0 beside its
// springs as the faces' parts finish them; then, with the gas pressure it
// gives, the faces' pressure forces.
void World::forces(World& scene, Part& part) {
    // A torn body has no pressure forces: the path of several bodies knows tears.
    if (scene.ranges_.size() > 1 || scene.tornAt_[0] >= 0) {
        bodyPressures(scene, part);
        return;
    }
    const StepView& v = scene.view_;
    const unsigned round = scene.forcesRound_;
    const int parts = static_cast<int>(scene.parts_.size());
    scene.kernels_->faceGeometry(v, part.faces);
    if (&part != &scene.parts_[0]) {
        scene.facesDone_.fetch_add(1, std::memory_order_release);
        scene.facesDone_.notify_all();
        scene.kernels_->springForces(v, part.springs);
        WorkerPool::waitFor(scene.volumeRound_, round);
    } else {
        // Part 0's own faces first, beside the first half of its springs;
        // the others' once they are done, beside the rest.
        const BlockRange springs = part.springs;
        const int half = springs.first + (springs.last - springs.first) / 2;
        const int ownFaces = std::min(part.faces.last * kBlock, v.faceCount);
        auto perBlock = [](int faces, int blocks) {
            return (faces + kBlock * std::max(blocks, 1) - 1) / (kBlock * std::max(blocks, 1)) * kBlock;
        };
        VolumeSum volume{0, ownFaces, perBlock(ownFaces, half - springs.first), 0.0f};
        scene.kernels_->springForcesAndVolume(v, {springs.first, half}, volume);
        WorkerPool::waitFor(scene.facesDone_, round * unsigned(parts - 1));
        volume.count = v.faceCount;
        volume.perBlock = perBlock(v.faceCount - volume.next, springs.last - half);
        scene.kernels_->springForcesAndVolume(v, {half, springs.last}, volume);
        scene.volume = volume.sum;
        scene.inside_ = scene.insidePressure();
        scene.volumeRound_.store(round, std::memory_order_release);
        scene.volumeRound_.notify_all();
    }
    scene.kernels_->pressureForces(v, part.faces, scene.inside_, scene.outsideFactor());
}

double World::kineticEnergy() const {
    double energy = 0.0;
    if (arraysStale_) {
        for (const Node& n : nodes_) energy += 0.5 * n.mass * n.velocity.lengthSquared();
        return energy;
    }
    // The step's arrays hold the newest velocities and the masses (w): no
    // need to bring every node record up to date for a sum.
    for (int i = 0; i < nodeCount(); ++i) {
        const Float4& v = arrays_.velocity[i];
        energy += 0.5 * v.w * Vec3(v.x, v.y, v.z).lengthSquared();
    }
    return energy;
}

float World::stableSubstep() const {
    std::vector<Vec3> positions;
    positions.reserve(nodes().size());
    for (const Node& n : nodes()) positions.push_back(n.position);
    return stableTimeStep(body_, positions, tuning_.stiffnessScale, tuning_.drag);
}

float World::insidePressureOf(int i) const {
    if (tornAt_[i] >= 0) {
        const BodyRange& r = ranges_[i];
        double height = 0.0;
        for (int n = r.firstNode; n < r.firstNode + r.nodeCount; ++n) height += view_.position[n].y;
        return physics::outsidePressure(outsideFactor(), static_cast<float>(height / r.nodeCount));
    }
    return physics::insidePressure(gasOf(i), pressure, variant_->gasFactor, volumeOf(i), tuning_.terms.gas);
}

float World::insidePressure() const {
    return physics::insidePressure(gasConstant, pressure, variant_->gasFactor, volume, tuning_.terms.gas);
}

void World::moveFallingBalls() {
    const float gravity = tuning_.ballGravity * tuning_.terms.gravity;
    const float drag = physics::kDrag * tuning_.terms.drag;
    for (int i = 0; i < ballCount(); ++i) {
        Ball& ball = balls_[i];
        const Vec3 v0 = ball.velocity, contact = ball.force;
        ball.applyGravity(gravity);
        if (ledgerOn_) {
            const Vec3 bounced = ball.velocity;
            ball.integrate(substepTime(), drag);
            ledgerBallMoved(ball, v0, bounced, contact);
        } else {
            ball.integrate(substepTime(), drag);
        }
        if (!setup_.obstacles.empty()) {
            const double before = ledgerOn_ ? ballEnergy(ball) : 0.0;
            ballMeetsObstacles(ball, ball.radius);
            if (ledgerOn_) ledger_.flows.contacts += before - ballEnergy(ball);
        }
        if (ball.position.length() > escapeRadius_) {
            if (ledgerOn_) ledger_.flows.escaped += ballEnergy(ball);
            removeBall(i);
            ++ballsGone_;
        }
        // The index is not stepped back: a ball moved into slot i by the
        // removal skips this step's integration, and its leftover contact
        // forces are dropped.
        if (i < ballCount()) balls_[i].force.clear();
    }
}

// Contacts in the order of one ball at a time over all nodes, then against
// the later balls, give each ball's force this order of terms: pushes from
// lower-numbered balls, its node contacts in node order, its pushes on
// higher-numbered balls. Ball positions do not change during the contacts,
// so the ball-ball terms can be taken before and after a single pass over
// the nodes in which every node meets all balls in turn.
void World::pushFromEarlierBalls() {
    for (int k = 1; k < ballCount(); ++k) {
        for (int i = 0; i < k; ++i) {
            Vec3 collisionForce;
            if (balls_[i].contactForce(balls_[k], collisionForce)) balls_[k].force.add(collisionForce);
        }
    }
}

void World::pushOnLaterBalls() {
    for (int i = 0; i < ballCount(); ++i) {
        for (int k = i + 1; k < ballCount(); ++k) {
            Vec3 collisionForce;
            if (balls_[i].contactForce(balls_[k], collisionForce)) balls_[i].force.subtract(collisionForce);
        }
    }
}

// Each thread's contacts in turn: the threads' node ranges follow each
// other, so every ball takes its node contacts in node order.
void World::addBallContacts() {
    for (Part& part : parts_) {
        for (const BallContact& c : part.contacts)
            (c.ball < 0 ? heavyBall_ : static_cast<Node&>(balls_[c.ball])).force.add(c.force);
        part.contacts.clear();
    }
}

namespace {

/// Nodes at least this many radii from a ball's centre are certainly outside
/// it; only nearer ones take the ball's exact test. The margin covers the
/// rounding of the squared distance against that of the exact test.
constexpr float kClearanceRadii = 1.01f;

/// A node's contact force carried into the next step: from +0 where it had
/// none yet, then minus each push in turn, as Node::force takes them.
void carryContact(const StepView& v, int node, const Vec3& push) {
    unsigned char& bits = v.contactBits[node / kBlock];
    const unsigned char bit = static_cast<unsigned char>(1u << (node % kBlock));
    Float4& c = v.contact[node];
    if (!(bits & bit)) c = Float4{0.0f, 0.0f, 0.0f, 0.0f};
    bits |= bit;
    c.x = c.x - push.x;
    c.y = c.y - push.y;
    c.z = c.z - push.z;
}

/// The skin contact of node `node`, just put onto the surface of `ball`:
/// its speed towards the ball taken away, and the force that gives the ball
/// the momentum.
Vec3 skinContact(const World& scene, const StepView& v, int node, const Node& ball, float radius) {
    const Float4& p = v.position[node];
    Float4& velocity = v.velocity[node];
    const float nodeInverse = p.w != 0.0f ? 1.0f / velocity.w : 0.0f;
    const physics::SkinContact c =
        physics::skinContact(p.x, p.y, p.z, velocity.x, velocity.y, velocity.z, nodeInverse, ball.position.x,
                             ball.position.y, ball.position.z, ball.velocity.x, ball.velocity.y, ball.velocity.z,
                             1.0f / ball.mass, radius, scene.substepTime());
    velocity.x = velocity.x + c.dvx;
    velocity.y = velocity.y + c.dvy;
    velocity.z = velocity.z + c.dvz;
    return Vec3(c.fx, c.fy, c.fz);
}

/// Node `node` after a ball's push: onto the surface, its contact force
/// carried into the next step; with the skin contact, its speed towards the
/// ball taken away too. Returns the force on the ball.
Vec3 pushedOut(const World& scene, const StepView& v, int node, const physics::BallPush& push, const Node& ball,
               float radius) {
    Float4& p = v.position[node];
    p.x = push.px;
    p.y = push.py;
    p.z = push.pz;
    Vec3 onBall(push.fx, push.fy, push.fz);
    carryContact(v, node, onBall);
    if (scene.tuning().skinContact) onBall.add(skinContact(scene, v, node, ball, radius));
    return onBall;
}

}  // namespace

// A ball near the skin meets each face in turn (physics::meetFace), so no
// ball passes between nodes, however far apart they are. One ball at a
// time, face after face: the same on every thread count.
void World::meetFaces(Node& ball, float radius) {
    const StepView& v = view_;
    const float reach = radius + faceReach_;
    const float reachSquared = reach * reach;
    const float ballInverse = 1.0f / ball.mass;
    for (int f = 0; f < triangleCount(); ++f) {
        const Body::Face& face = body_.faces[f];
        const int corners[3] = {face.a, face.b, face.c};
        Vec3& centre = ball.position;
        const Float4& a = v.position[face.a];
        const Vec3 toA(a.x - centre.x, a.y - centre.y, a.z - centre.z);
        if (!(toA.lengthSquared() < reachSquared)) continue;
        physics::FaceCorner corner[3];
        for (int k = 0; k < 3; ++k) {
            const Float4 &p = v.position[corners[k]], &u = v.velocity[corners[k]];
            corner[k] = {p.x, p.y, p.z, u.x, u.y, u.z, u.w, p.w != 0.0f};
        }
        physics::FaceContact c;
        if (!physics::meetFace(centre.x, centre.y, centre.z, ball.velocity.x, ball.velocity.y, ball.velocity.z,
                               ballInverse, radius, corner, c))
            continue;
        centre.set(c.cx, c.cy, c.cz);
        if (!(c.impulse > 0.0f)) continue;
        ball.velocity.add(Vec3(c.dvx, c.dvy, c.dvz));
        for (int k = 0; k < 3; ++k) {
            if (!corner[k].free) continue;
            Float4& u = v.velocity[corners[k]];
            u.x = u.x - c.nx * c.cornerSpeed[k];
            u.y = u.y - c.ny * c.cornerSpeed[k];
            u.z = u.z - c.nz * c.cornerSpeed[k];
        }
    }
}

// Every node takes gravity and the floor bounce and moves; with falling
// balls it then meets every ball in turn.
void World::moveNodesMeetingBalls(World& scene, Part& part) {
    const int count = scene.ballCount();
    for (int b = 0; b < count; ++b) {
        const Ball& ball = scene.balls_[b];
        part.ballX[b] = ball.position.x;
        part.ballY[b] = ball.position.y;
        part.ballZ[b] = ball.position.z;
        const float r = ball.radius * kClearanceRadii;
        part.clearance[b] = r * r;
    }
    const BallsToMeet meeting{count, part.ballX, part.ballY, part.ballZ, part.clearance, meetBalls, &part};
    const physics::NodeMotion motion{scene.substepTime(), scene.tuning_.drag * scene.tuning_.terms.drag,
                                     scene.tuning_.nodeGravity * scene.tuning_.terms.gravity};
    scene.kernels_->moveNodes(scene.view_, part.nodes, motion, meeting);
}

void World::moveNodes(World& scene, Part& part) {
    const BallsToMeet none{0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    const physics::NodeMotion motion{scene.substepTime(), scene.tuning_.drag * scene.tuning_.terms.drag,
                                     scene.tuning_.nodeGravity * scene.tuning_.terms.gravity};
    scene.kernels_->moveNodes(scene.view_, part.nodes, motion, none);
}

// Ball::collideNode of every ball in turn, on one node. A squared
// distance at the length limit reads as length 0 in the exact test, which
// then counts the node as inside: such nodes take the exact test too.
void World::meetBalls(void* context, int i) {
    Part& part = *static_cast<Part*>(context);
    const World& scene = *part.scene;
    const StepView& v = scene.view_;
    const Float4& p = v.position[i];
    for (int b = 0; b < scene.ballCount(); ++b) {
        const Ball& ball = scene.balls_[b];
        const Vec3 distance(p.x - ball.position.x, p.y - ball.position.y, p.z - ball.position.z);
        const float s = distance.lengthSquared();
        const float r = ball.radius * kClearanceRadii;
        if (s >= r * r && s < physics::kLengthSquaredLimit) continue;
        physics::BallPush push;
        if (!physics::meetBall(p.x, p.y, p.z, ball.position.x, ball.position.y, ball.position.z, ball.radius,
                               scene.variant().contactStiffness, physics::InsideBy::Distance, push))
            continue;
        if (scene.ledgerOn_) part.pushed.push_back({i, p, v.velocity[i]});
        part.contacts.push_back({b, pushedOut(scene, v, i, push, ball, ball.radius)});
    }
}

// Every node inside the heavy ball is put onto its surface (pinned or not)
// and pushed out; the ball takes the opposite force. The squared distance
// decides, so the many nodes outside cost no square root.
void World::pressHeavyBall(World& scene, Part& part) {
    const StepView& v = scene.view_;
    const Node& ball = scene.heavyBall_;
    const int last = std::min(part.nodes.last * kBlock, scene.nodeCount());
    for (int i = part.nodes.first * kBlock; i < last; ++i) {
        const Float4& p = v.position[i];
        physics::BallPush push;
        if (!physics::meetBall(p.x, p.y, p.z, ball.position.x, ball.position.y, ball.position.z, scene.ballRadius_,
                               scene.variant().contactStiffness, physics::InsideBy::SquaredDistance, push))
            continue;
        if (scene.ledgerOn_) part.pushed.push_back({i, p, v.velocity[i]});
        part.contacts.push_back({-1, pushedOut(scene, v, i, push, ball, scene.ballRadius_)});
    }
}

void World::moveHeavyBall() {
    // The heavy ball bounces when its centre is one radius above the floor.
    const Vec3 v0 = heavyBall_.velocity, contact = heavyBall_.force;
    heavyBall_.applyGravity(ballRadius_, tuning_.ballGravity * tuning_.terms.gravity);
    const Vec3 bounced = heavyBall_.velocity;
    heavyBall_.integrate(substepTime(), physics::kDrag * tuning_.terms.drag);
    if (ledgerOn_) ledgerBallMoved(heavyBall_, v0, bounced, contact);
    if (!setup_.obstacles.empty()) {
        const double before = ledgerOn_ ? ballEnergy(heavyBall_) : 0.0;
        ballMeetsObstacles(heavyBall_, ballRadius_);
        if (ledgerOn_) ledger_.flows.contacts += before - ballEnergy(heavyBall_);
    }
    heavyBall_.force.clear();
}

void World::addBall() {
    if (variant_->ballKind != BallKind::Falling || ballCount() >= kBallLimit) return;
    ledgerStale_ = true;
    // Every ball that left was counted: the balls made so far number the new one.
    Ball& ball = balls_.emplace_back(random_, tuning_.ballRadius, tuning_.ballMass);
    ball.id = ballCount() - 1 + ballsGone_;
}

void World::kick(int node, const Vec3& velocity) {
    if (node < 0 || node >= nodeCount()) return;
    // Only the axes the kick has: adding 0 would turn a -0 into +0.
    Vec3& v = nodes()[node].velocity;
    if (velocity.x != 0.0f) v.x += velocity.x;
    if (velocity.y != 0.0f) v.y += velocity.y;
    if (velocity.z != 0.0f) v.z += velocity.z;
}

void World::dropBall() {
    if (variant_->ballKind == BallKind::Falling)
        addBall();
    else
        resetBall();
}

void World::removeBall(int index) {
    ledgerStale_ = true;
    balls_[index] = balls_.back();
    balls_.pop_back();
}

void World::resetBall() {
    if (variant_->ballKind != BallKind::Heavy) return;
    ledgerStale_ = true;
    heavyBall_.position.set(0.0f, kHeavyBallHeight, 0.0f);
    heavyBall_.velocity.clear();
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

// ---------------------------------------------------------------- a body's own drag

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

// ---------------------------------------------------------------- settling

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
