// The balls: falling balls that meet every node and each other, the heavy
// ball that presses into the body, the balls meeting the skin's faces, and
// the actions that add, drop and remove them.

#include <algorithm>

#include "sim/Physics.h"
#include "sim/World.h"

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
Vec3 skinContact(const World& world, const StepView& v, int node, const Node& ball, float radius) {
    const Float4& p = v.position[node];
    Float4& velocity = v.velocity[node];
    const float nodeInverse = p.w != 0.0f ? 1.0f / velocity.w : 0.0f;
    const physics::SkinContact c =
        physics::skinContact({p.x, p.y, p.z, velocity.x, velocity.y, velocity.z, nodeInverse},
                             {ball.position.x, ball.position.y, ball.position.z, ball.velocity.x, ball.velocity.y,
                              ball.velocity.z, 1.0f / ball.mass},
                             radius, world.substepTime());
    velocity.x = velocity.x + c.dvx;
    velocity.y = velocity.y + c.dvy;
    velocity.z = velocity.z + c.dvz;
    return Vec3(c.fx, c.fy, c.fz);
}

/// Node `node` after a ball's push: onto the surface, its contact force
/// carried into the next step; with the skin contact, its speed towards the
/// ball taken away too. Returns the force on the ball.
Vec3 pushedOut(const World& world, const StepView& v, int node, const physics::BallPush& push, const Node& ball,
               float radius) {
    Float4& p = v.position[node];
    p.x = push.position.x;
    p.y = push.position.y;
    p.z = push.position.z;
    Vec3 onBall = push.force;
    carryContact(v, node, onBall);
    if (world.tuning().skinContact) onBall.add(skinContact(world, v, node, ball, radius));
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
        const physics::PointMass moving{centre.x,        centre.y,        centre.z,   ball.velocity.x,
                                        ball.velocity.y, ball.velocity.z, ballInverse};
        if (!physics::meetFace(moving, radius, corner, c)) continue;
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
void World::moveNodesMeetingBalls(World& world, Part& part) {
    const int count = world.ballCount();
    for (int b = 0; b < count; ++b) {
        const Ball& ball = world.balls_[b];
        part.ballX[b] = ball.position.x;
        part.ballY[b] = ball.position.y;
        part.ballZ[b] = ball.position.z;
        const float r = ball.radius * kClearanceRadii;
        part.clearance[b] = r * r;
    }
    const BallsToMeet meeting{count, part.ballX, part.ballY, part.ballZ, part.clearance, meetBalls, &part};
    const physics::NodeMotion motion{world.substepTime(), world.tuning_.drag * world.tuning_.terms.drag,
                                     world.tuning_.nodeGravity * world.tuning_.terms.gravity};
    world.kernels_->moveNodes(world.view_, part.nodes, motion, meeting);
}

// Ball::collideNode of every ball in turn, on one node. A squared
// distance at the length limit reads as length 0 in the exact test, which
// then counts the node as inside: such nodes take the exact test too.
void World::meetBalls(void* context, int i) {
    Part& part = *static_cast<Part*>(context);
    const World& world = *part.world;
    const StepView& v = world.view_;
    const Float4& p = v.position[i];
    for (int b = 0; b < world.ballCount(); ++b) {
        const Ball& ball = world.balls_[b];
        const Vec3 distance(p.x - ball.position.x, p.y - ball.position.y, p.z - ball.position.z);
        const float s = distance.lengthSquared();
        const float r = ball.radius * kClearanceRadii;
        if (s >= r * r && s < physics::kLengthSquaredLimit) continue;
        physics::BallPush push;
        if (!physics::meetBall(p, {ball.position.xyz(), ball.radius, world.variant().contactStiffness},
                               physics::InsideBy::Distance, push))
            continue;
        if (world.ledgerOn_) part.pushed.push_back({i, p, v.velocity[i]});
        part.contacts.push_back({b, pushedOut(world, v, i, push, ball, ball.radius)});
    }
}

// Every node inside the heavy ball is put onto its surface (pinned or not)
// and pushed out; the ball takes the opposite force. The squared distance
// decides, so the many nodes outside cost no square root.
void World::pressHeavyBall(World& world, Part& part) {
    const StepView& v = world.view_;
    const Node& ball = world.heavyBall_;
    const int last = std::min(part.nodes.last * kBlock, world.nodeCount());
    for (int i = part.nodes.first * kBlock; i < last; ++i) {
        const Float4& p = v.position[i];
        physics::BallPush push;
        if (!physics::meetBall(p, {ball.position.xyz(), world.ballRadius_, world.variant().contactStiffness},
                               physics::InsideBy::SquaredDistance, push))
            continue;
        if (world.ledgerOn_) part.pushed.push_back({i, p, v.velocity[i]});
        part.contacts.push_back({-1, pushedOut(world, v, i, push, ball, world.ballRadius_)});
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
