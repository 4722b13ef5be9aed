#include "Body.h"

#include "Node.h"
#include "Physics.h"
#include "Spring.h"
#include "Triangle.h"

float Body::builtVolume() const {
    float volume = 0.0f;
    for (const Face& f : faces) {
        const Vec3 &a = positions[f.a], &b = positions[f.b], &c = positions[f.c];
        volume = volume + physics::faceGeometry(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z).volume;
    }
    return volume;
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
