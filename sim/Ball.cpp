#include "sim/Ball.h"

#include "sim/Physics.h"
#include "sim/RandomSource.h"

namespace {

/// The height a ball's Node part is made at before the ball takes its start
/// place: above the pin height, so a ball is never pinned.
constexpr float kUnpinnedHeight = 10.0f;

// One start coordinate: kStartOffset over the difference of two draws. Equal
// draws would put the ball at infinity, where it would never count as
// escaped and would drag every node it "touches" with it; draw again instead.
float startOffset(RandomSource& random) {
    for (;;) {
        const int r1 = random.next();
        const int r2 = random.next();
        if (r1 != r2) return Ball::kStartOffset / static_cast<float>(r1 - r2);
    }
}

}  // namespace

Ball::Ball(RandomSource& random) : Ball(random, kRadius, kMass) {}

Ball::Ball(RandomSource& random, float ballRadius, float ballMass) : Node(0.0f, kUnpinnedHeight, 0.0f) {
    radius = ballRadius;
    mass = ballMass;
    position.x = startOffset(random);
    position.y = kStartHeight;
    position.z = startOffset(random);
    velocity.clear();
    force.clear();
}

void Ball::applyGravity(float gravity) {
    physics::Xyz f = force.xyz();
    physics::addGravity(f, mass, gravity);
    force = f;
    physics::bounce(position.y, velocity.y, radius);
}

namespace {

/// Ball::collideNode; whether the node was inside.
bool pushNode(Ball& ball, Node& node, float stiffness) {
    physics::BallPush push;
    if (!physics::meetBall(node.position, {ball.position.xyz(), ball.radius, stiffness}, physics::InsideBy::Distance,
                           push))
        return false;
    node.position = push.position;
    const Vec3 onBall = push.force;
    node.force.subtract(onBall);
    ball.force.add(onBall);
    return true;
}

}  // namespace

void Ball::collideNode(Node* node, float stiffness) { pushNode(*this, *node, stiffness); }

void Ball::collideBall(Ball* other) {
    Vec3 collisionForce;
    if (contactForce(*other, collisionForce)) {
        other->force.add(collisionForce);
        collisionForce.scale(-1.0f);
        force.add(collisionForce);
    }
}

bool Ball::contactForce(const Ball& other, Vec3& collisionForce) const {
    physics::Xyz force;
    if (!physics::ballContact(physics::between(position, other.position), radius, other.radius, force)) return false;
    collisionForce = force;
    return true;
}
