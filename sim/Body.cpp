#include "sim/Body.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "sim/Node.h"
#include "sim/Physics.h"
#include "sim/Spring.h"
#include "sim/Triangle.h"

float Body::builtVolume() const {
    float volume = 0.0f;
    for (const Face& f : faces) {
        const Vec3 &a = positions[f.a], &b = positions[f.b], &c = positions[f.c];
        volume = volume + physics::faceGeometryOf(a, b, c).volume;
    }
    return volume;
}

namespace {

/// Across each edge shared by two faces, a spring between the two corners
/// opposite it, resting at its built length: it resists folding the skin
/// along the edge, which the edge springs alone do not once they rest at
/// their built length. Its stiffnesses are `bending` times those the edge
/// formula gives for its length. Pairs already joined by a spring, and pairs
/// met twice, get none.
void addBendingSprings(const BodyPlan& plan, const std::vector<Node>& nodes, const Material& m, Body& body) {
    std::map<std::pair<int, int>, std::vector<int>> opposite;
    for (const Body::Face& f : plan.faces) {
        opposite[std::minmax(f.a, f.b)].push_back(f.c);
        opposite[std::minmax(f.b, f.c)].push_back(f.a);
        opposite[std::minmax(f.c, f.a)].push_back(f.b);
    }
    std::set<std::pair<int, int>> joined;
    for (const auto& [a, b] : plan.springs) joined.insert(std::minmax(a, b));
    for (const auto& [edge, corners] : opposite) {
        if (corners.size() != 2 || corners[0] == corners[1]) continue;
        const std::pair<int, int> pair = std::minmax(corners[0], corners[1]);
        if (!joined.insert(pair).second) continue;
        const float length = nodes[pair.first].position.distanceTo(nodes[pair.second].position);
        if (!(length > 0.0f)) continue;
        const physics::SpringConstants c =
            physics::springConstants(length, m.restLengthFactor, m.springLinear, m.springQuadratic);
        body.springs.push_back(
            {pair.first, pair.second, length, c.linearStiffness * m.bending, c.quadraticStiffness * m.bending});
        ++body.bendingSprings;
    }
}

}  // namespace

// The estimate: a spring of stiffness k between masses behaves near its
// built length like an oscillator, and semi-implicit Euler stays stable for
// dt < 2 / omega. A node held by several springs feels their sum: with its
// neighbours about as heavy, omega^2 is at most 2 K / m (the largest
// eigenvalue of the springs' stiffness over the mass is bounded by twice a
// row's diagonal), so dt_stable = 2 sqrt(m / (2 K)) for the node whose
// ratio m / K is least, K being the sum of the tangent stiffnesses
// k1 + 2 k2 |e| of its springs at their built extension e. The drag alone
// needs dt < 2 m / drag. The gas and ball contacts are left out; the
// substeps keep a margin for them (kStableShare).
float stableTimeStep(const Body& body, const std::vector<Vec3>& positions, float stiffnessScale, float drag) {
    std::vector<double> stiffness(positions.size(), 0.0);
    for (const Body::Link& s : body.springs) {
        const double length = positions[s.a].distanceTo(positions[s.b]);
        const double extension = std::fabs(length - s.restLength);
        const double k = (s.linearStiffness + 2.0 * s.quadraticStiffness * extension) * stiffnessScale;
        stiffness[s.a] += k;
        stiffness[s.b] += k;
    }
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (body.pinned[i] || !(body.masses[i] > 0.0f)) continue;
        if (stiffness[i] > 0.0) least = std::min(least, 2.0 * std::sqrt(body.masses[i] / (2.0 * stiffness[i])));
        if (drag > 0.0f) least = std::min(least, 2.0 * body.masses[i] / drag);
    }
    return static_cast<float>(least);
}

float Body::stableTimeStep() const { return ::stableTimeStep(*this, positions, 1.0f, material.drag); }

int Body::stableSubsteps() const {
    const double safe = static_cast<double>(stableTimeStep()) * kStableShare;
    if (!(safe > 0.0)) return 1;
    const double needed = std::ceil(static_cast<double>(material.timeStep) / safe);
    return static_cast<int>(std::clamp(needed, 1.0, 1000.0));
}

int Body::substeps() const {
    if (material == Material()) return material.substeps;
    return std::max(material.substeps, stableSubsteps());
}

Body buildBody(const BodyPlan& plan, const Material& material) {
    Body body;
    body.gas = plan.gas;
    body.material = material;
    // The elements themselves work out what they are made with, so a body
    // is built by the same rules as a node, spring or face on its own.
    std::vector<Node> nodes;
    nodes.reserve(plan.nodes.size());
    for (const Vec3& p : plan.nodes) nodes.emplace_back(p.x, p.y, p.z);
    body.springs.reserve(plan.springs.size());
    for (const auto& [a, b] : plan.springs) {
        const Spring s(&nodes[a], &nodes[b], material);
        body.springs.push_back({a, b, s.restLength, s.linearStiffness, s.quadraticStiffness});
    }
    if (material.bending > 0.0f) addBendingSprings(plan, nodes, material, body);
    body.faces = plan.faces;
    for (const Body::Face& f : plan.faces) {
        const Triangle t(&nodes[f.a], &nodes[f.b], &nodes[f.c]);
        const float share = physics::cornerMass(t.area, material.massPerArea);
        nodes[f.a].mass += share;
        nodes[f.b].mass += share;
        nodes[f.c].mass += share;
    }
    for (const Node& n : nodes) {
        body.positions.push_back(n.position);
        body.masses.push_back(n.mass);
        body.pinned.push_back(n.fixed);
    }
    body.listStart = plan.listStart;
    body.lists = plan.lists;
    return body;
}

BodyPlan planOf(const Body& body) {
    BodyPlan plan;
    plan.gas = body.gas;
    plan.nodes = body.positions;
    const int edges = body.springCount() - body.bendingSprings;
    plan.springs.reserve(static_cast<std::size_t>(edges));
    for (int i = 0; i < edges; ++i) plan.springs.emplace_back(body.springs[i].a, body.springs[i].b);
    plan.faces = body.faces;
    plan.listStart = body.listStart;
    plan.lists = body.lists;
    return plan;
}

Body rebuildBody(const Body& body, const Material& material) { return buildBody(planOf(body), material); }
