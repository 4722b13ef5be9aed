// The continuous contact model: one substep of a world whose contacts are
// limits on velocities (sim/ContactSolver.h) rather than overlaps pushed
// apart once found. In order:
//
//   1. the springs' and faces' forces at the substep's start;
//   2. every node and ball takes its forces, gravity and drag: the velocity
//      it would have without contacts;
//   3. every pair that may meet within the substep is filed as a contact,
//      with the gap it has at the start: a node and the floor, an obstacle
//      or another body's face (its own too, for a body that folds onto
//      itself); a ball and the floor, an obstacle, a face or another ball;
//   4. the solver changes the velocities so that no pair closes more than
//      its gap, with friction where they touch and restitution where a
//      rigid thing hit fast;
//   5. everything moves with its velocity from where it started, and so
//      ends the substep on the side it came from;
//   6. the ledger books each impulse's work on each point it acted on.
//
// Nothing is moved apart after the solve: a point that rounding or a
// turning face left a little behind a face is only kept from going deeper,
// and its skin's own springs bring it out.

#include <algorithm>
#include <cmath>

#include "sim/Physics.h"
#include "sim/World.h"

namespace {

/// A skin's thickness over the mean length of its edges as built: how far
/// from another body's face its nodes come to rest. Thin, so the two skins
/// touch where they meet and friction acts close to where they touch.
constexpr float kSkinShare = 0.2f;
/// Passes of the solver over every contact of a substep.
constexpr int kSolverPasses = 16;
/// Slower than this (model units per time unit) a contact comes to rest
/// rather than bounce: a resting ball or node would otherwise hop on the
/// speed gravity gives it in one substep.
constexpr float kRestingSpeed = 0.05f;
/// A point may move at most this share of the shortest mean edge of any
/// skin in a substep (see World::continuousSubsteps).
constexpr float kSubstepMoveShare = 0.5f;

float length(const Float4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

/// The box of a point's move from a to b, widened by `margin`.
SweptBox sweptBox(const Vec3& a, const Vec3& b, float margin) {
    return {{std::min(a.x, b.x) - margin, std::min(a.y, b.y) - margin, std::min(a.z, b.z) - margin},
            {std::max(a.x, b.x) + margin, std::max(a.y, b.y) + margin, std::max(a.z, b.z) + margin}};
}

bool overlap(const SweptBox& a, const SweptBox& b) {
    for (int k = 0; k < 3; ++k)
        if (a.low[k] > b.high[k] || b.low[k] > a.high[k]) return false;
    return true;
}

void widen(SweptBox& box, const SweptBox& by) {
    for (int k = 0; k < 3; ++k) {
        box.low[k] = std::min(box.low[k], by.low[k]);
        box.high[k] = std::max(box.high[k], by.high[k]);
    }
}

SweptBox emptyBox() { return {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}}; }

Vec3 vec(const Float4& v) { return {v.x, v.y, v.z}; }

}  // namespace

int World::continuousSubsteps() const {
    const int base = std::max(tuning_.substeps, 1);
    if (setup_.contacts != ContactModel::Continuous || !(shortestEdgeScale_ > 0.0f)) return base;
    float fastest = 0.0f;
    for (int i = 0; i < nodeCount(); ++i)
        if (arrays_.position[i].w != 0.0f) fastest = std::max(fastest, length(arrays_.velocity[i]));
    if (variant_->ballKind == BallKind::Heavy)
        fastest = std::max(fastest, length(heavyBall_.velocity));
    else
        for (const Ball& b : balls_) fastest = std::max(fastest, length(b.velocity));
    const double needed = std::ceil(static_cast<double>(fastest) * tuning_.timeStep /
                                    (kSubstepMoveShare * static_cast<double>(shortestEdgeScale_)));
    const double most = static_cast<double>(base) * kMostSubstepsFactor;
    if (!(needed > base)) return base;
    return static_cast<int>(std::min(needed, most));
}

// ---------------------------------------------------------------- the substep

void World::substepContinuous() {
    const int n = nodeCount();
    std::copy(arrays_.position.begin(), arrays_.position.begin() + n, startPosition_.begin());
    std::copy(arrays_.velocity.begin(), arrays_.velocity.begin() + n, startVelocity_.begin());
    const int balls = variant_->ballKind == BallKind::Heavy ? 1 : ballCount();
    ballStart_.resize(static_cast<std::size_t>(balls));
    ballStartVelocity_.resize(static_cast<std::size_t>(balls));
    for (int k = 0; k < balls; ++k) {
        const Node& b = k < ballCount() && variant_->ballKind == BallKind::Falling ? balls_[k] : heavyBall_;
        ballStart_[k] = b.position;
        ballStartVelocity_[k] = b.velocity;
    }

    ++forcesRound_;
    runParts(forces);  // the springs' and faces' forces at the start
    if (ledgerOn_) ledgerBeforeNodes();
    runParts(moveNodes);  // gravity, drag and those forces: the nodes' velocities without contacts
    if (hasBodyDrag()) applyBodyDrag();
    if (!settling_) moveBallsFree();
    fileContinuousContacts();
    solver_.solve(substepTime(), kSolverPasses, kRestingSpeed);
    moveContactPoints();
    if (ledgerOn_) ledgerAfterContinuous();

    // Balls that left the world.
    for (int i = 0; i < ballCount() && variant_->ballKind == BallKind::Falling;) {
        if (balls_[i].position.length() > escapeRadius_) {
            if (ledgerOn_) ledger_.flows.escaped += ballEnergy(balls_[i]);
            removeBall(i);
            ++ballsGone_;
        } else {
            ++i;
        }
    }
}

// Gravity and the balls' own drag, as a ball takes them in the programs,
// without the floor's bounce: the floor is a contact here.
void World::moveBallsFree() {
    const float gravity = tuning_.ballGravity * tuning_.terms.gravity;
    const float drag = physics::kDrag * tuning_.terms.drag;
    auto move = [&](Node& ball) {
        ball.force.clear();
        physics::Xyz f = ball.force.xyz();
        physics::addGravity(f, ball.mass, gravity);
        ball.force = f;
        ball.integrate(substepTime(), drag);
        ball.force.clear();
    };
    if (variant_->ballKind == BallKind::Heavy)
        move(heavyBall_);
    else
        for (Ball& b : balls_) move(b);
}

int World::pointOfNode(int node) {
    int& p = pointOf_[node];
    if (p < 0) {
        const Float4 &x = startPosition_[node], &v = view_.velocity[node];
        p = solver_.addPoint(vec(x), vec(v), x.w != 0.0f ? 1.0f / v.w : 0.0f, node);
    }
    return p;
}

int World::pointOfBall(int ball) {
    int& p = pointOf_[static_cast<std::size_t>(nodeCount() + ball)];
    if (p < 0) {
        const Node& b = variant_->ballKind == BallKind::Heavy ? heavyBall_ : balls_[ball];
        p = solver_.addPoint(ballStart_[ball], b.velocity, 1.0f / b.mass, -1 - ball);
    }
    return p;
}

void World::fileContinuousContacts() {
    solver_.clear();
    const int balls = variant_->ballKind == BallKind::Heavy ? 1 : ballCount();
    pointOf_.assign(static_cast<std::size_t>(nodeCount() + balls), -1);
    placed_.clear();
    for (const Obstacle& o : setup_.obstacles) placed_.push_back(o.placedAt(time_));
    fileNodeContacts();
    fileSkinContacts();
    fileBallContacts();
    // The floor and the obstacles, which nothing moves, have the last word
    // in every pass: what the skins ask of a point never takes it through them.
    std::stable_partition(solver_.contacts.begin(), solver_.contacts.end(),
                          [](const Contact& c) { return c.b[0] >= 0; });
}

// Every free node that may reach the floor or an obstacle in this substep.
void World::fileNodeContacts() {
    const StepView& v = view_;
    const float dt = substepTime();
    for (int i = 0; i < nodeCount(); ++i) {
        const Float4& x = startPosition_[i];
        if (x.w == 0.0f) continue;  // pinned
        const float skin = kSkinShare * edgeScale_[i];
        const float speed = length(v.velocity[i]);
        const float reach = speed * dt + skin;
        if (x.y < reach) {
            Contact c;
            c.kind = Contact::Kind::Floor;
            c.a = pointOfNode(i);
            c.normal = Vec3(0.0f, 1.0f, 0.0f);
            c.gap = x.y;
            c.restitution = 0.0f;  // a node has no spring of its own: its skin gives the bounce
            c.friction = x.y <= skin ? setup_.friction : 0.0f;
            solver_.contacts.push_back(c);
        }
        for (std::size_t o = 0; o < placed_.size(); ++o) {
            const Obstacle::Placed& placed = placed_[o];
            const Vec3 moving = placed.obstacle->velocityAt(time_);
            const float within = (speed + length(moving)) * dt + skin;
            const Vec3 at = vec(x);
            if (std::isfinite(placed.reach) && at.distanceTo(placed.at) > placed.reach + within) continue;
            const Obstacle::Surface s = placed.surfaceAt(at);
            if (!(s.distance < within)) continue;
            Contact c;
            c.a = pointOfNode(i);
            c.normal = s.normal;
            c.surfaceVelocity = moving;
            c.gap = s.distance;
            c.friction = s.distance <= skin ? setup_.friction : 0.0f;
            solver_.contacts.push_back(c);
        }
    }
}

bool World::faceCandidate(const Vec3& x, float skin, float speed, int f, FaceCandidate& out) const {
    const Body::Face& face = body_.faces[f];
    const Float4 &p = startPosition_[face.a], &q = startPosition_[face.b], &r = startPosition_[face.c];
    const physics::NearestOnFace near = physics::nearestOnFace(x, p, q, r);
    const Vec3 d(x.x - near.x, x.y - near.y, x.z - near.z);
    out.distance = length(d);
    if (!(out.distance - skin < (speed + faceSpeed_[f]) * substepTime() + skin)) return false;
    const physics::FaceGeometry<float> g = physics::faceGeometryOf(p, q, r);
    if (!(g.area > 0.0f)) return false;
    out.face = f;
    out.nearest = Vec3(near.x, near.y, near.z);
    out.weight[0] = near.u;
    out.weight[1] = near.v;
    out.weight[2] = near.w;
    out.normal = g.normal;
    out.side = d.x * g.normal.x + d.y * g.normal.y + d.z * g.normal.z;
    out.across = near.u > 0.0f && near.v > 0.0f && near.w > 0.0f;
    return true;
}

// The contacts of a point at `x` with the faces it may meet (candidates_):
// each face holds the point on the side it is on at the substep's start. A
// triangle is convex, so the plane through its nearest point, across the
// line to the point, parts the two, and keeping to it never leads through
// the face. A point that rounding or a turning face left just behind a
// face of another body is inside that body if its skin winds around it
// (a crumpled skin's other layer has points behind it that are outside):
// then only the nearest of that body's faces holds it, from outside, and
// its velocity may not take it deeper (`ownBody` -1 for a ball).
void World::fileFaceContacts(int point, const Vec3& x, float skin, float friction, int ownBody) {
    int insideOf = -1;
    const FaceCandidate* way = wayOut(x, ownBody, insideOf);
    for (const FaceCandidate& f : candidates_) {
        const bool behind = insideOf >= 0 && faceBody_[f.face] == insideOf;
        if (behind && &f != way) continue;
        Vec3 normal;
        float apart;
        leaveFace(f, x, behind, normal, apart);
        fileFaceContact(point, f, normal, apart, skin, friction);
    }
}

// The body (other than `ownBody`) whose skin the point at `x` is inside,
// into `insideOf` (-1 for none), and its nearest face behind which the
// point is: the way out. Up to four bodies whose faces the point is behind
// are asked whether their skin winds around it.
const World::FaceCandidate* World::wayOut(const Vec3& x, int ownBody, int& insideOf) const {
    const FaceCandidate* way = nullptr;
    int asked[4] = {-1, -1, -1, -1};
    for (const FaceCandidate& f : candidates_) {
        const int b = faceBody_[f.face];
        if (!(f.side < 0.0f) || b == ownBody || (insideOf >= 0 && b != insideOf)) continue;
        if (insideOf < 0) {
            bool seen = false;
            for (int k = 0; k < 4 && !seen; ++k) seen = asked[k] == b;
            if (seen) continue;
            for (int k = 0; k < 4; ++k)
                if (asked[k] < 0) {
                    asked[k] = b;
                    break;
                }
            if (!skinWindsAround(b, x)) continue;
            insideOf = b;
        }
        if (!way || f.distance < way->distance) way = &f;
    }
    return way;
}

// The direction in which the point at `x` leaves face `f`, and how far
// apart they are along it; `behind`: the point is inside the face's body
// and leaves through this face.
void World::leaveFace(const FaceCandidate& f, const Vec3& x, bool behind, Vec3& normal, float& apart) {
    const Vec3& g = f.normal;
    const Vec3 d(x.x - f.nearest.x, x.y - f.nearest.y, x.z - f.nearest.z);
    if (behind) {
        // Out through the face it is behind.
        if (f.across || !(f.distance > 0.0f)) {
            normal = g;
            apart = f.side;
        } else {
            normal = Vec3(-d.x / f.distance, -d.y / f.distance, -d.z / f.distance);
            apart = -f.distance;
        }
    } else if (f.across || !(f.distance > 0.0f)) {
        // Off the face's middle: along its normal, on the point's side.
        const float sign = f.side < 0.0f ? -1.0f : 1.0f;
        normal = Vec3(sign * g.x, sign * g.y, sign * g.z);
        apart = sign * f.side;
    } else {
        // Off an edge or a corner: straight away from it.
        normal = Vec3(d.x / f.distance, d.y / f.distance, d.z / f.distance);
        apart = f.distance;
    }
}

// The contact of point `point` with face `f`'s corners that weigh in at its
// nearest point, `apart` off it along `normal`.
void World::fileFaceContact(int point, const FaceCandidate& f, const Vec3& normal, float apart, float skin,
                            float friction) {
    Contact c;
    c.a = point;
    const Body::Face& face = body_.faces[f.face];
    const int corners[3] = {face.a, face.b, face.c};
    const float(&weights)[3] = f.weight;
    int k = 0;
    for (int corner = 0; corner < 3; ++corner) {
        c.face[corner] = pointOfNode(corners[corner]);
        if (!(weights[corner] > 0.0f)) continue;
        c.b[k] = c.face[corner];
        c.w[k] = weights[corner];
        ++k;
    }
    if (k == 0) return;
    c.normal = normal;
    c.skin = skin;
    c.gap = apart - skin;
    c.friction = c.gap <= 0.5f * skin ? friction : 0.0f;
    solver_.contacts.push_back(c);
}

// Whether body `b`'s skin, where the substep began, winds around `x`: the
// solid angles of its faces seen from inside sum to minus a full sphere,
// from outside to nothing.
bool World::skinWindsAround(int b, const Vec3& x) const {
    const BodyRange& r = ranges_[b];
    double sum = 0.0;
    for (int f = r.firstFace; f < r.firstFace + r.faceCount; ++f) {
        const Body::Face& face = body_.faces[f];
        double corner[3][3];
        int k = 0;
        for (int n : {face.a, face.b, face.c}) {
            const Float4& p = startPosition_[n];
            corner[k][0] = double(p.x) - x.x;
            corner[k][1] = double(p.y) - x.y;
            corner[k][2] = double(p.z) - x.z;
            ++k;
        }
        sum += physics::solidAngle(corner[0], corner[1], corner[2]);
    }
    return std::fabs(sum) > 2.0 * std::acos(-1.0);
}

// Nodes meet the faces of other bodies (and of their own body, where it
// folds onto itself) when their bounds come near: the faces are filed in
// a grid by the box each sweeps in the substep, and each node looks in the
// cells its own move covers.
void World::fileSkinContacts() {
    const float widest = sweepBodyBounds();
    const bool filing = pairSweptBodies();
    faceGrid_.begin(2.0f * largestEdgeScale_ + 2.0f * widest);
    if (!filing) {
        faceGrid_.finish();
        return;
    }
    fileMetFaces();
    faceGrid_.finish();
    faceStamp_.resize(static_cast<std::size_t>(triangleCount()), 0u);
    const int bodies = bodyCount();
    for (int b = 0; b < bodies; ++b) {
        const char* partners = &mayMeet_[std::size_t(b) * std::size_t(bodies)];
        bool some = false;
        for (int c = 0; c < bodies; ++c) some = some || partners[c];
        if (!some) continue;
        const BodyRange& r = ranges_[b];
        for (int i = r.firstNode; i < r.firstNode + r.nodeCount; ++i) fileNodeFaceContacts(b, i, partners);
    }
}

// Each body's bounds over the substep, widened by its skin; the balls',
// widened by their radius and the widest skin, which this returns.
float World::sweepBodyBounds() {
    const StepView& v = view_;
    const int bodies = bodyCount();
    const int balls = static_cast<int>(ballStart_.size());
    std::vector<SweptBox>& bounds = bodyBounds_;
    bounds.assign(static_cast<std::size_t>(bodies), emptyBox());
    float widest = 0.0f;
    for (int b = 0; b < bodies; ++b) {
        const BodyRange& r = ranges_[b];
        float skin = 0.0f;
        for (int i = r.firstNode; i < r.firstNode + r.nodeCount; ++i) {
            widen(bounds[b], sweptBox(vec(startPosition_[i]), vec(v.position[i]), 0.0f));
            skin = std::max(skin, kSkinShare * edgeScale_[i]);
        }
        for (int k = 0; k < 3; ++k) {
            bounds[b].low[k] -= skin;
            bounds[b].high[k] += skin;
        }
        widest = std::max(widest, skin);
    }
    std::vector<SweptBox>& ballBounds = ballBounds_;
    ballBounds.resize(static_cast<std::size_t>(balls));
    for (int k = 0; k < balls; ++k) {
        const Node& b = variant_->ballKind == BallKind::Heavy ? heavyBall_ : balls_[k];
        const float radius = variant_->ballKind == BallKind::Heavy ? ballRadius_ : balls_[k].radius;
        ballBounds[k] = sweptBox(ballStart_[k], b.position, radius + widest);
    }
    return widest;
}

// Which bodies may meet which (a body meets itself where it folds), and
// which bodies' faces a ball may meet; whether any may.
bool World::pairSweptBodies() {
    const int bodies = bodyCount();
    const int balls = static_cast<int>(ballStart_.size());
    const std::vector<SweptBox>& bounds = bodyBounds_;
    mayMeet_.assign(std::size_t(bodies) * std::size_t(bodies), 0);
    meetsBall_.assign(static_cast<std::size_t>(bodies), 0);
    bool filing = false;
    for (int b = 0; b < bodies; ++b) {
        for (int c = 0; c < bodies; ++c) {
            const bool meets = b == c ? meetsItself(b) : overlap(bounds[b], bounds[c]);
            mayMeet_[std::size_t(b) * std::size_t(bodies) + std::size_t(c)] = meets;
            filing = filing || meets;
        }
        for (int k = 0; k < balls && !meetsBall_[b]; ++k) meetsBall_[b] = overlap(bounds[b], ballBounds_[k]);
        filing = filing || meetsBall_[b];
    }
    return filing;
}

// The faces of every body another body or a ball may meet, filed by the
// box each sweeps; each face's fastest corner bounds how fast it may come
// nearer.
void World::fileMetFaces() {
    const StepView& v = view_;
    const int bodies = bodyCount();
    faceSpeed_.assign(static_cast<std::size_t>(triangleCount()), 0.0f);
    for (int b = 0; b < bodies; ++b) {
        bool met = meetsBall_[b];
        for (int c = 0; c < bodies && !met; ++c) met = mayMeet_[std::size_t(c) * std::size_t(bodies) + std::size_t(b)];
        if (!met) continue;
        const BodyRange& r = ranges_[b];
        for (int f = r.firstFace; f < r.firstFace + r.faceCount; ++f) {
            const Body::Face& face = body_.faces[f];
            SweptBox box = emptyBox();
            float speed = 0.0f;
            for (int corner : {face.a, face.b, face.c}) {
                widen(box, sweptBox(vec(startPosition_[corner]), vec(v.position[corner]), 0.0f));
                speed = std::max(speed, length(v.velocity[corner]));
            }
            faceSpeed_[f] = speed;
            faceGrid_.add(f, box);
        }
    }
}

// Node i of body b against the filed faces of the bodies `partners` marks,
// if its swept box reaches one of them.
void World::fileNodeFaceContacts(int b, int i, const char* partners) {
    const StepView& v = view_;
    const int bodies = bodyCount();
    const Vec3 start = vec(startPosition_[i]);
    const float skin = kSkinShare * edgeScale_[i];
    const SweptBox box = sweptBox(start, vec(v.position[i]), skin);
    bool near = false;
    for (int c = 0; c < bodies && !near; ++c) near = partners[c] && (c == b || overlap(box, bodyBounds_[c]));
    if (!near) return;
    const float speed = length(v.velocity[i]);
    if (++faceStampNow_ == 0) {
        std::fill(faceStamp_.begin(), faceStamp_.end(), 0u);
        faceStampNow_ = 1;
    }
    candidates_.clear();
    faceGrid_.query(box, [&](int f) {
        if (faceStamp_[f] == faceStampNow_) return;
        faceStamp_[f] = faceStampNow_;
        const int fb = faceBody_[f];
        if (!partners[fb]) return;
        const Body::Face& face = body_.faces[f];
        if (face.a == i || face.b == i || face.c == i) return;
        if (fb == b) {
            // Nodes near each other as built are the skin itself, not a fold.
            const Vec3& at = body_.positions[i];
            const float reach = 4.0f * kContactRadiusShare * edgeScale_[i];
            for (int corner : {face.a, face.b, face.c})
                if (at.distanceSquared(body_.positions[corner]) < reach * reach) return;
        }
        FaceCandidate c;
        if (faceCandidate(start, skin, speed, f, c)) candidates_.push_back(c);
    });
    if (!candidates_.empty()) fileFaceContacts(pointOfNode(i), start, skin, setup_.friction, b);
}

// The balls meet the floor and the obstacles as rigid things do, bouncing;
// the skin's faces as a node of another body does, without friction (a
// ball has no spin to take it); and each other, bouncing.
void World::fileBallContacts() {
    const int balls = static_cast<int>(ballStart_.size());
    if (balls == 0 || settling_) return;
    for (int k = 0; k < balls; ++k) {
        const float r = radiusOfBall(k);
        const float speed = length(ballAt(k).velocity);
        const float margin = 0.05f * r;
        fileBallOnFloor(k, r, speed, margin);
        fileBallOnObstacles(k, r, speed, margin);
        if (!faceGrid_.empty()) fileBallOnFaces(k, r, speed);
        fileBallOnLaterBalls(k, r, speed, margin);
    }
}

Node& World::ballAt(int k) { return variant_->ballKind == BallKind::Heavy ? heavyBall_ : balls_[k]; }

float World::radiusOfBall(int k) const {
    return variant_->ballKind == BallKind::Heavy ? ballRadius_ : balls_[k].radius;
}

void World::fileBallOnFloor(int k, float r, float speed, float margin) {
    const Vec3& x = ballStart_[k];
    const float reach = speed * substepTime() + margin;
    if (!(x.y - r < reach)) return;
    Contact c;
    c.kind = Contact::Kind::Floor;
    c.a = pointOfBall(k);
    c.normal = Vec3(0.0f, 1.0f, 0.0f);
    c.gap = x.y - r;
    c.skin = r;
    c.restitution = physics::kRestitution;
    c.friction = c.gap <= margin ? setup_.friction : 0.0f;
    solver_.contacts.push_back(c);
}

void World::fileBallOnObstacles(int k, float r, float speed, float margin) {
    const Vec3& x = ballStart_[k];
    const float dt = substepTime();
    for (const Obstacle::Placed& placed : placed_) {
        const Vec3 moving = placed.obstacle->velocityAt(time_);
        const float within = (speed + length(moving)) * dt + margin;
        if (std::isfinite(placed.reach) && x.distanceTo(placed.at) > placed.reach + r + within) continue;
        const Obstacle::Surface s = placed.surfaceAt(x);
        if (!(s.distance - r < within)) continue;
        Contact c;
        c.a = pointOfBall(k);
        c.normal = s.normal;
        c.surfaceVelocity = moving;
        c.gap = s.distance - r;
        c.skin = r;
        c.restitution = physics::kRestitution;
        c.friction = c.gap <= margin ? setup_.friction : 0.0f;
        solver_.contacts.push_back(c);
    }
}

void World::fileBallOnFaces(int k, float r, float speed) {
    const Vec3& x = ballStart_[k];
    if (++faceStampNow_ == 0) {
        std::fill(faceStamp_.begin(), faceStamp_.end(), 0u);
        faceStampNow_ = 1;
    }
    candidates_.clear();
    faceGrid_.query(ballBounds_[k], [&](int f) {
        if (faceStamp_[f] == faceStampNow_ || !meetsBall_[faceBody_[f]]) return;
        faceStamp_[f] = faceStampNow_;
        FaceCandidate c;
        if (faceCandidate(x, r, speed, f, c)) candidates_.push_back(c);
    });
    if (!candidates_.empty()) fileFaceContacts(pointOfBall(k), x, r, 0.0f, -1);
}

void World::fileBallOnLaterBalls(int k, float r, float speed, float margin) {
    const Vec3& x = ballStart_[k];
    const float dt = substepTime();
    const int balls = static_cast<int>(ballStart_.size());
    for (int j = k + 1; j < balls; ++j) {
        const Vec3& y = ballStart_[j];
        Vec3 d(x.x - y.x, x.y - y.y, x.z - y.z);
        const float distance = length(d);
        const float gap = distance - r - radiusOfBall(j);
        if (!(gap < (speed + length(ballAt(j).velocity)) * dt + margin)) continue;
        Contact c;
        c.a = pointOfBall(k);
        c.b[0] = pointOfBall(j);
        c.w[0] = 1.0f;
        c.normal = distance > 0.0f ? Vec3(d.x / distance, d.y / distance, d.z / distance) : Vec3(0.0f, 1.0f, 0.0f);
        c.gap = gap;
        c.skin = r + radiusOfBall(j);
        c.restitution = physics::kRestitution;
        solver_.contacts.push_back(c);
    }
}

// Every point the contacts touched ends the substep where its velocity
// takes it (ContactSolver::finish), with the velocity the contacts left it;
// the ledger keeps where its velocity alone would have taken a node that
// the floor had to hold.
void World::moveContactPoints() {
    const StepView& v = view_;
    const float dt = substepTime();
    solver_.finish(dt);
    for (const ContactPoint& p : solver_.points) {
        if (p.owner >= 0) {
            const int i = p.owner;
            Float4& x = v.position[i];
            if (x.w == 0.0f) continue;  // pinned
            if (p.held && ledgerOn_ && pushedAt_[i] < 0) {
                const Float4 free{p.start.x + p.velocity.x * dt, p.start.y + p.velocity.y * dt,
                                  p.start.z + p.velocity.z * dt, x.w};
                pushedAt_[i] = static_cast<int>(pushes_.size());
                pushes_.push_back({i, free, Float4{p.velocity.x, p.velocity.y, p.velocity.z, v.velocity[i].w}});
            }
            x = Float4{p.end.x, p.end.y, p.end.z, x.w};
            v.velocity[i] = Float4{p.velocity.x, p.velocity.y, p.velocity.z, v.velocity[i].w};
        } else {
            Node& b = variant_->ballKind == BallKind::Heavy ? heavyBall_ : balls_[-1 - p.owner];
            b.velocity = p.velocity;
            b.position.set(p.start.x + p.velocity.x * dt, p.start.y + p.velocity.y * dt, p.start.z + p.velocity.z * dt);
            const double before = ledgerOn_ && p.held ? ballEnergy(b) : 0.0;
            b.position = p.end;
            if (ledgerOn_ && p.held) ledger_.flows.contacts += before - ballEnergy(b);
        }
    }
}
