/*
 * Runs a Node's per-step operations by copying its Vec3 fields into the physics formulas' Xyz and
 * Moving forms and back, so each node goes through the same float operations as the step's loops.
 */
#include "sim/Node.h"

#include "sim/Physics.h"
#include "sim/Triangle.h"

Node::Node(float x, float y, float z) {
    position.set(x, y, z);
    velocity.clear();
    mass = 0.0f;
    force.clear();
    // Pinning is decided only here: a node built at y = 0.05 is pinned and put at height 0, while
    // one built at y = 0.1 stays free.
    fixed = y < physics::kPinHeight;
    if (fixed) position.y = 0.0f;
}

void Node::integrate(float dt, float drag) {
    physics::Moving<float, bool> m{position.xyz(), velocity.xyz(), mass, !fixed};
    physics::integrate(m, force.xyz(), dt, drag);
    position = m.position;
    velocity = m.velocity;
}

void Node::applyGravity(float floorHeight, float gravity) {
    physics::Xyz f = force.xyz();
    physics::addGravity(f, mass, gravity);
    force = f;
    physics::bounce(position.y, velocity.y, floorHeight);
}

void Node::computeNormal() {
    normal.clear();
    for (int i = 0; i < adjacentCount; ++i) normal.add(adjacentTriangles[i]->normal);
    normal.normalize();
}
