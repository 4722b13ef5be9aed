#include "Ball.h"

#include <cstdlib>

namespace {

// One start coordinate: 10 over the difference of two draws. Equal draws would
// put the ball at infinity, where it would never count as escaped and would
// drag every node it "touches" with it; draw again instead.
float startOffset() {
    for (;;) {
        const int r1 = std::rand();
        const int r2 = std::rand();
        if (r1 != r2) return Ball::kStartOffset / static_cast<float>(r1 - r2);
    }
}

}  // namespace

Ball::Ball() : Node(0.0f, 10.0f, 0.0f) {
    radius = kRadius;
    mass = radius * radius * kDensity;
    position.x = startOffset();
    position.y = kStartHeight;
    position.z = startOffset();
    velocity.clear();
    force.clear();
}

void Ball::applyGravity() {
    Vec3 gravityForce;
    gravityForce.set(0.0f, -kGravity * mass, 0.0f);
    force.add(gravityForce);
    if (position.y < radius && velocity.y < 0.0f) velocity.y = -kRestitution * velocity.y;
}

void Ball::collideNode(Node* node) {
    Vec3 distance;
    distance.setDifference(node->position, position);
    const float length = distance.length();
    if (length < radius) {
        distance.normalize();
        Vec3 collisionForce;
        collisionForce.copy(distance);
        distance.scale(radius);
        node->position.setSum(position, distance);  // onto the surface, pinned or not
        collisionForce.scale(length - radius);
        collisionForce.scale(-kNodeStiffness);
        node->force.add(collisionForce);
        collisionForce.scale(-kBallStiffness / kNodeStiffness);
        force.add(collisionForce);
    }
}

void Ball::collideBall(Ball* other) {
    Vec3 collisionForce;
    if (contactForce(*other, collisionForce)) {
        other->force.add(collisionForce);
        collisionForce.scale(-1.0f);
        force.add(collisionForce);
    }
}

bool Ball::contactForce(const Ball& other, Vec3& collisionForce) const {
    Vec3 distance;
    distance.setDifference(other.position, position);
    const float length = distance.length();
    if (!(radius + other.radius > length)) return false;
    distance.normalize();
    collisionForce.copy(distance);
    // The offset subtracts this ball's radius alone: the push is 30 at
    // first touch and turns into a pull for centres closer than one radius.
    collisionForce.scale(length - radius);
    collisionForce.scale(kBallContact);
    return true;
}
