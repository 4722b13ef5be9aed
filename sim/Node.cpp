#include "sim/Node.h"

#include "sim/Physics.h"
#include "sim/Triangle.h"

Node::Node(float x, float y, float z) {
    position.set(x, y, z);
    velocity.clear();
    mass = 0.0f;
    force.clear();
    fixed = y < physics::kPinHeight;
    if (fixed) position.y = 0.0f;
}

void Node::integrate(float dt, float drag) {
    physics::integrate(position.x, position.y, position.z, velocity.x, velocity.y, velocity.z, force.x, force.y,
                       force.z, mass, !fixed, dt, drag);
}

void Node::applyGravity(float floorHeight, float gravity) {
    physics::addGravity(force.x, force.y, force.z, mass, gravity);
    physics::bounce(position.y, velocity.y, floorHeight);
}

void Node::computeNormal() {
    normal.clear();
    for (int i = 0; i < adjacentCount; ++i) normal.add(adjacentTriangles[i]->normal);
    normal.normalize();
}
