#include "Node.h"

#include "Triangle.h"

Node::Node(float x, float y, float z) {
    position.set(x, y, z);
    velocity.clear();
    mass = 0.0f;
    force.clear();
    fixed = false;
    if (y < kPinHeight) {
        fixed = true;
        position.y = 0.0f;
    }
}

void Node::integrate(float dt) {
    if (fixed) return;
    // acceleration = (force - drag * velocity) / mass
    Vec3 acceleration;
    acceleration.clear();
    acceleration.subtract(velocity);
    acceleration.scale(kDrag);
    acceleration.add(force);
    acceleration.scale(1.0f / mass);

    Vec3 dv;
    dv.copy(acceleration);
    dv.scale(dt);
    velocity.add(dv);

    Vec3 dx;  // uses the velocity already updated above
    dx.copy(velocity);
    dx.scale(dt);
    position.add(dx);
}

void Node::applyGravity(float floorHeight) {
    Vec3 gravityForce;
    gravityForce.set(0.0f, -kGravity * mass, 0.0f);
    force.add(gravityForce);
    if (position.y < floorHeight && velocity.y < 0.0f) velocity.y = -kRestitution * velocity.y;
}

void Node::computeNormal() {
    normal.clear();
    for (int i = 0; i < adjacentCount; ++i) normal.add(adjacentTriangles[i]->normal);
    normal.normalize();
}
