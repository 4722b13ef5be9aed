#pragma once

// The physics of one time step, each formula written once. Every formula is
// a template over a lane type L: `float` for one element at a time (the
// element operations of Node, Spring, Triangle and Ball, and the scalar
// path of the step), or a vector of 4 or 8 floats for the step's loops (see
// StepKernels.inc). Every operation is an IEEE single-precision operation in
// a fixed order and the build has no fused multiply-add, so a lane of a
// vector gives the same bits as the float path.
//
// A lane type provides + - * /, sqrt, abs, the comparisons less, lessEqual
// and equal (a mask: bool for float), either and both on masks (or, and),
// select(mask, a, b) and any(mask); `float` gets them below. Constants enter
// as L(value).
//
// Every function here has internal linkage (an unnamed namespace), so a
// build of the loops compiled for AVX keeps its own copies and never lends
// one to code that runs on a processor without AVX.
//
// Units: model units of length with y up and the floor at y = 0, time in
// model time units (one step is kTimeStep), mass and force in model units.

#include <algorithm>
#include <cmath>

namespace physics {

// ---------------------------------------------------------------- constants

/// Time step of every integration, in model time units.
constexpr float kTimeStep = 0.05f;

/// A node created below this height (model units) is pinned to the floor.
constexpr float kPinHeight = 0.1f;
/// Linear drag, force per unit of velocity; the same for every node whatever
/// its mass, so light nodes are damped more.
constexpr float kDrag = 0.04f;
/// Gravity of body nodes (and the heavy ball), force per unit of mass.
constexpr float kNodeGravity = 0.08f;
/// Gravity of falling balls, force per unit of mass: they fall faster than
/// the body's nodes so they land before the body has settled.
constexpr float kBallGravity = 0.3f;
/// Share of the vertical speed a floor bounce keeps.
constexpr float kRestitution = 0.8f;

/// A spring rests at this share of its built length, so the skin is always
/// under tension, which the gas pressure balances.
constexpr float kRestLengthFactor = 0.2f;
/// Spring force per unit of strain (linear term), before division by the rest length.
constexpr float kSpringLinear = 0.03f;
/// Square root of the quadratic term's factor, before division by the rest
/// length; taken in double, as the square is.
constexpr double kSpringQuadratic = 0.1;

/// Mass per unit of area that a face gives its corners, a third to each.
constexpr float kMassPerArea = 2.0f;
/// Outside air pressure at the floor, per unit of the variant's outside
/// factor; it falls linearly with height and is 0 from height 8 up.
constexpr float kFloorPressure = 0.4f;
/// Height over which the outside pressure falls by one unit (model units).
constexpr float kPressureHeightScale = 20.0f;

/// Ball-against-ball force per unit of offset (see ballContact).
constexpr float kBallContact = 50.0f;

/// Lengths whose square reaches this are read as 0: a body that has blown
/// up then shows zero lengths instead of spreading infinities. The float
/// 1e20f is the smallest float above the double 1e20, so "above 1e20" is
/// ">= 1e20f" in float.
constexpr float kLengthSquaredLimit = 1e20f;

/// The physical terms a learner may switch off, each a factor of 1 (on) or
/// 0 (off) on its term in the formula that has it: the inside gas on the
/// inside pressure, the outside pressure on its factor, the springs'
/// pre-tension on how much shorter than built they rest, gravity and drag
/// on their constants. A factor of 1 leaves every bit as it was.
struct Terms {
    float gas = 1.0f;
    float outside = 1.0f;
    float preTension = 1.0f;
    float gravity = 1.0f;
    float drag = 1.0f;

    bool operator==(const Terms&) const = default;
};

/// A point, a direction or a force as the formulas below take it: three
/// lanes of type L (see below), `Xyz` for one element at a time. Formulas
/// written for one element take any type with x, y and z (Vec3, a step
/// row, an Xyz); xyz() makes one of those an Xyz.
template <class L>
struct XyzOf {
    L x, y, z;
};
using Xyz = XyzOf<float>;
template <class P>
Xyz xyz(const P& p) {
    return {p.x, p.y, p.z};
}
/// The offset from a to b, b - a.
template <class A, class B>
Xyz between(const A& a, const B& b) {
    return {b.x - a.x, b.y - a.y, b.z - a.z};
}

/// Every switch of Terms, for whatever checks or copies them all.
inline constexpr float Terms::*kTermSwitches[] = {&Terms::gas, &Terms::outside, &Terms::preTension, &Terms::gravity,
                                                  &Terms::drag};

/// What moves a body's nodes besides their forces: the time step, the drag
/// and gravity per unit of mass.
struct NodeMotion {
    float timeStep = kTimeStep;
    float drag = kDrag;
    float gravity = kNodeGravity;
};

// The functions have internal linkage (see the top of the file).
namespace {

// ---------------------------------------------------------------- float lanes

inline bool less(float a, float b) { return a < b; }
inline bool lessEqual(float a, float b) { return a <= b; }
inline bool equal(float a, float b) { return a == b; }
inline bool either(bool a, bool b) { return a || b; }
inline bool both(bool a, bool b) { return a && b; }
inline float select(bool mask, float a, float b) { return mask ? a : b; }
inline bool any(bool mask) { return mask; }
inline float abs(float a) { return std::fabs(a); }
inline float sqrt(float a) { return std::sqrt(a); }

// ---------------------------------------------------------------- vectors

/// Square root guarded against negative and absurdly large input: both give 0.
template <class L>
L safeSqrt(L v) {
    const auto outside = either(less(v, L(0.0f)), lessEqual(L(kLengthSquaredLimit), v));
    const L root = sqrt(v);
    return any(outside) ? select(outside, L(0.0f), root) : root;
}

/// Squared length x x + y y + z z, summed in that order.
template <class L>
L lengthSquared(const XyzOf<L>& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

/// v of safe length `length` to unit length, as one multiplication by
/// 1 / length; a zero length gives (0, -1, 0), straight down.
template <class L>
void normalize(XyzOf<L>& v, L length) {
    const auto isZero = equal(length, L(0.0f));
    const L inverse = L(1.0f) / length;
    v.x = v.x * inverse;
    v.y = v.y * inverse;
    v.z = v.z * inverse;
    if (any(isZero)) {
        v.x = select(isZero, L(0.0f), v.x);
        v.y = select(isZero, L(-1.0f), v.y);
        v.z = select(isZero, L(0.0f), v.z);
    }
}

/// v times the number s.
template <class L>
XyzOf<L> scaled(const XyzOf<L>& v, L s) {
    return {v.x * s, v.y * s, v.z * s};
}

// ---------------------------------------------------------------- springs

/// The constants of a spring built `builtLength` long: it rests at
/// `restFactor` of it (a fifth in the shipped material), and both
/// stiffnesses grow as the rest length shrinks.
struct SpringConstants {
    float restLength, linearStiffness, quadraticStiffness;
};
inline SpringConstants springConstants(float builtLength, float restFactor = kRestLengthFactor,
                                       float linear = kSpringLinear, double quadratic = kSpringQuadratic) {
    const float rest = restFactor * builtLength;
    const double q = quadratic / rest;
    return {rest, linear / rest, static_cast<float>(q * q)};
}

/// The length a spring rests at with its pre-tension switched by
/// `preTension` (Terms): the length it rests at with it (`asBuilt`, shorter
/// than built by the material's rest length factor) plus what the switch
/// takes back of that shortening. Off (0), it rests at its built length; on
/// (1), the added term is exactly 0 and the length is `asBuilt`, to the bit.
inline float restLength(float asBuilt, float built, float preTension) {
    return asBuilt + (built - asBuilt) * (1.0f - preTension);
}

/// What a spring's force depends on besides its ends: the length it rests
/// at and its linear (k1) and quadratic (k2) stiffness.
template <class L>
struct SpringLaw {
    L rest, linear, quadratic;
};

/// The force on end A of a spring whose other end lies `d` away (end B
/// takes minus it): along the spring, k1 e + k2 e |e| for the extension
/// e = length - rest; pulling when stretched, pushing when compressed.
template <class L>
XyzOf<L> springForce(XyzOf<L> d, const SpringLaw<L>& law) {
    const L length = safeSqrt(lengthSquared(d));
    normalize(d, length);
    const L extension = length - law.rest;
    const L magnitude = extension * law.linear + abs(extension) * extension * law.quadratic;
    return scaled(d, magnitude);
}

/// The energy a spring holds at extension e beyond its rest length: its
/// force k1 e + k2 e |e| integrated from rest, k1 e^2 / 2 + k2 |e|^3 / 3,
/// whether stretched or compressed. In double, as every energy is.
inline double springEnergy(double extension, double k1, double k2) {
    const double e = extension, size = std::fabs(e);
    return 0.5 * k1 * e * e + k2 * size * size * size / 3.0;
}

// ---------------------------------------------------------------- faces

/// A face's share of the enclosed volume: the divergence theorem with the
/// field (0, y, 0) gives n.y * c.y * area for its unit normal n and centroid c.
template <class L>
L volumeShare(L ny, L cy, L area) {
    return ny * cy * area;
}

/// A face's geometry from its corners A, B, C (clockwise seen from outside).
template <class L>
struct FaceGeometry {
    XyzOf<L> normal;  ///< unit normal (A - B) x (C - A), pointing out of the body
    L area;
    XyzOf<L> centroid;
    L volume;  ///< its share of the enclosed volume
};
template <class L>
FaceGeometry<L> faceGeometry(const XyzOf<L>& a, const XyzOf<L>& b, const XyzOf<L>& c) {
    FaceGeometry<L> f;
    const L e1x = a.x - b.x, e1y = a.y - b.y, e1z = a.z - b.z;
    const L e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
    f.normal = {e1y * e2z - e2y * e1z, e1z * e2x - e2z * e1x, e1x * e2y - e2x * e1y};
    const L length = safeSqrt(lengthSquared(f.normal));
    f.area = length * L(0.5f);  // the same bits as length / 2
    normalize(f.normal, length);
    const L third = L(1.0f / 3.0f);
    f.centroid = {(a.x + b.x + c.x) * third, (a.y + b.y + c.y) * third, (a.z + b.z + c.z) * third};
    f.volume = volumeShare(f.normal.y, f.centroid.y, f.area);
    return f;
}
/// The same for one face of corners with x, y and z.
template <class A, class B, class C>
FaceGeometry<float> faceGeometryOf(const A& a, const B& b, const C& c) {
    return faceGeometry(xyz(a), xyz(b), xyz(c));
}

/// The mass a face of `area` gives each of its three corners.
inline float cornerMass(float area, float massPerArea = kMassPerArea) { return massPerArea * area / 3.0f; }

/// Ideal gas at constant temperature: the inside pressure grows with the
/// amount of gas (gas * pressure, the pressure being the inflate ramp's
/// factor) and falls with the volume; `factor` is the variant's, `on` the
/// gas's switch (Terms::gas).
inline float insidePressure(float gas, float pressure, float factor, float volume, float on = 1.0f) {
    // Off, the amount of gas is 0 and the volume is kept from 0 (it is at
    // least 1 + |volume| - volume), so a flat body has no pressure rather
    // than 0 / 0. On, both factors are exact: the same bits as ever.
    return gas * pressure * factor * on / (volume + (1.0f - on) * (1.0f + std::fabs(volume)));
}

/// The gas's energy: the work it would still do expanding at its
/// temperature until its pressure fell to `reference` (the outside
/// pressure at the floor, the highest there is). `amount` is pressure
/// times volume, which the gas law keeps (gas * pressure * factor above),
/// so the energy is amount * ln(pressure / reference); its fall as the
/// volume grows is the inside pressure's work. Negative for a gas below
/// the reference pressure; 0 for no gas.
inline double gasEnergy(double amount, double volume, double reference) {
    if (!(amount > 0.0)) return 0.0;
    return amount * std::log(amount / (volume * reference));
}

/// The outside pressure's integral from the floor up to height y, for the
/// pressure of outsidePressure: factor * (0.4 y - y^2 / 40) up to height 8,
/// where the pressure is gone, and constant above.
inline double outsidePressureIntegral(double factor, double y) {
    const double top = static_cast<double>(kFloorPressure) * kPressureHeightScale;
    const double h = std::min(y, top);
    return factor * (kFloorPressure * h - h * h / (2.0 * kPressureHeightScale));
}

/// A face's share of the outside pressure's energy, the integral of the
/// outside pressure over the enclosed volume (the work done against the
/// outside air to make room for the body): by the divergence theorem with
/// the field (0, Q(y), 0), Q the integral above, the integral of Q n.y over
/// the face, exact for Q of second order at the midpoints of the face's
/// edges. Corners A, B, C as faceGeometry takes them.
template <class A, class B, class C>
double outsideEnergyShare(double factor, const A& a, const B& b, const C& c) {
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
    // The y part of the area-weighted outward normal, ((A - B) x (C - A)) / 2.
    const double e1x = ax - bx, e1z = az - bz, e2x = cx - ax, e2z = cz - az;
    const double projected = 0.5 * (e1z * e2x - e2z * e1x);
    const double q = outsidePressureIntegral(factor, 0.5 * (ay + by)) +
                     outsidePressureIntegral(factor, 0.5 * (by + cy)) +
                     outsidePressureIntegral(factor, 0.5 * (cy + ay));
    return projected * q / 3.0;
}

/// Air pressure outside a face whose centroid is at height `centroidY`: it
/// falls linearly with height and vanishes above height 8; being higher at
/// the bottom, it also lifts the body like buoyancy.
template <class L>
L outsidePressure(L factor, L centroidY) {
    const L outside = factor * (L(kFloorPressure) - centroidY / L(kPressureHeightScale));
    return select(less(outside, L(0.0f)), L(0.0f), outside);
}

/// The pressure force a face gives each of its corners, along its normal:
/// (inside - outside) * area / 3.
template <class L>
L pressureShare(L inside, L outside, L area) {
    return (inside - outside) * area / L(3.0f);
}

/// The outside pressure at height y, in double, as outsidePressureIntegral
/// takes it: the integral's slope.
inline double outsidePressureAt(double factor, double y) {
    const double top = static_cast<double>(kFloorPressure) * kPressureHeightScale;
    return y < top ? factor * (kFloorPressure - y / kPressureHeightScale) : 0.0;
}

/// The gradient of outsideEnergyShare with respect to each corner A, B, C
/// of `corners`, into `gradient` (a row of x y z per corner): what the face's share of the outside pressure's
/// energy asks of its corners. The step pushes each corner by the pressure
/// at the face's centre instead, which around a node whose faces feel
/// different pressures is not quite a gradient: the difference does work
/// that no energy accounts for.
inline void outsideEnergyGradient(double factor, const double (&corners)[3][3], double (&gradient)[3][3]) {
    const double(&a)[3] = corners[0], (&b)[3] = corners[1], (&c)[3] = corners[2];
    const double projected = 0.5 * ((a[2] - b[2]) * (c[0] - a[0]) - (c[2] - a[2]) * (a[0] - b[0]));
    const double mab = 0.5 * (a[1] + b[1]), mbc = 0.5 * (b[1] + c[1]), mca = 0.5 * (c[1] + a[1]);
    const double q = (outsidePressureIntegral(factor, mab) + outsidePressureIntegral(factor, mbc) +
                      outsidePressureIntegral(factor, mca)) /
                     3.0;
    const double pab = outsidePressureAt(factor, mab), pbc = outsidePressureAt(factor, mbc),
                 pca = outsidePressureAt(factor, mca);
    // The projected area is the same for the corners in turn (a, b, c ->
    // b, c, a), and so are its derivatives.
    auto corner = [q, projected](const double(&previous)[3], const double(&next)[3], double pressures, double(&g)[3]) {
        g[0] = q * -0.5 * (next[2] - previous[2]);
        g[1] = projected * pressures / 6.0;
        g[2] = q * 0.5 * (next[0] - previous[0]);
    };
    corner(b, c, pab + pca, gradient[0]);
    corner(c, a, pab + pbc, gradient[1]);
    corner(a, b, pbc + pca, gradient[2]);
}

// ---------------------------------------------------------------- motion

/// A mass's energy of motion, m v^2 / 2.
inline double kineticEnergy(double mass, double vx, double vy, double vz) {
    return 0.5 * mass * (vx * vx + vy * vy + vz * vz);
}

/// Gravity's energy of a mass at height y: m g y, 0 at the floor.
inline double gravityEnergy(double mass, double gravity, double height) { return mass * gravity * height; }

/// Gravity: the force (0, -gravity * mass, 0) added to f.
template <class L>
void addGravity(XyzOf<L>& f, L mass, L gravity) {
    f.x = f.x + L(0.0f);
    f.y = f.y + (L(0.0f) - gravity) * mass;
    f.z = f.z + L(0.0f);
}

/// Floor bounce: below `floorHeight` and moving down, the vertical speed
/// turns and keeps kRestitution of itself. The position is not corrected;
/// the bounce takes (1 - kRestitution^2) of the mass's vertical energy of
/// motion.
template <class L>
void bounce(L y, L& vy, L floorHeight) {
    vy = select(both(less(y, floorHeight), less(vy, L(0.0f))), L(-kRestitution) * vy, vy);
}

/// A mass point as the integration moves it: where it is, how fast it
/// moves, its mass and whether it is free (pinned ones never move).
template <class L, class Mask>
struct Moving {
    XyzOf<L> position, velocity;
    L mass;
    Mask isFree;
};

/// Semi-implicit Euler with linear drag: a = (force - drag * velocity) / mass,
/// the velocity first, then the position with the new velocity. Only where
/// the point is free.
template <class L, class Mask>
void integrate(Moving<L, Mask>& m, const XyzOf<L>& force, L dt, L drag) {
    if (!any(m.isFree)) return;
    XyzOf<L>&p = m.position, &v = m.velocity;
    const L inverseMass = L(1.0f) / m.mass;
    const L ax = ((L(0.0f) - v.x) * drag + force.x) * inverseMass;
    const L ay = ((L(0.0f) - v.y) * drag + force.y) * inverseMass;
    const L az = ((L(0.0f) - v.z) * drag + force.z) * inverseMass;
    v.x = select(m.isFree, v.x + ax * dt, v.x);
    v.y = select(m.isFree, v.y + ay * dt, v.y);
    v.z = select(m.isFree, v.z + az * dt, v.z);
    p.x = select(m.isFree, p.x + v.x * dt, p.x);
    p.y = select(m.isFree, p.y + v.y * dt, p.y);
    p.z = select(m.isFree, p.z + v.z * dt, p.z);
}

/// A body node's motion in one step, once its force sum is known: gravity,
/// the bounce off the floor at height 0 (pinned nodes too, though they never
/// move), and the integration of the free ones.
template <class L, class Mask>
void moveNode(Moving<L, Mask>& m, XyzOf<L> force, const NodeMotion& motion) {
    addGravity(force, m.mass, L(motion.gravity));
    bounce(m.position.y, m.velocity.y, L(0.0f));
    integrate(m, force, L(motion.timeStep), L(motion.drag));
}

// ---------------------------------------------------------------- contacts

/// A ball as the nodes meet it: its centre, radius and the stiffness it
/// pushes a node out with.
struct PushingBall {
    Xyz centre;
    float radius, stiffness;
};

/// A node found inside a ball at `d` from its centre, `length` away: it is
/// put onto the ball's surface along the same line, whether pinned or not
/// (its velocity is kept), and pushed outwards with stiffness * depth; the
/// ball takes the opposite force. A node exactly at the centre goes
/// straight down.
struct BallPush {
    Xyz position;  ///< the node's new position
    Xyz force;     ///< the force on the ball (the node takes minus it)
};
inline BallPush pushOutOfBall(const PushingBall& ball, Xyz d, float length) {
    normalize(d, safeSqrt(lengthSquared(d)));
    const float magnitude = (length - ball.radius) * ball.stiffness;  // minus the depth times the stiffness
    const Xyz& c = ball.centre;
    return {{c.x + d.x * ball.radius, c.y + d.y * ball.radius, c.z + d.z * ball.radius}, scaled(d, magnitude)};
}

/// How a node is found inside a ball: by its distance from the centre (the
/// falling balls) or by the square of that distance (the heavy ball, which
/// spares the many nodes outside a square root). The two differ only where
/// rounding puts a node on the surface; each scene keeps its own.
enum class InsideBy { Distance, SquaredDistance };

/// A ball meets the node at p: a node inside it (by `by`) is pushed out as
/// pushOutOfBall says; false for a node outside or on the surface, which
/// nothing touches.
template <class P>
bool meetBall(const P& p, const PushingBall& ball, InsideBy by, BallPush& push) {
    const Xyz d{p.x - ball.centre.x, p.y - ball.centre.y, p.z - ball.centre.z};
    const float squared = lengthSquared(d);
    float length;
    if (by == InsideBy::Distance) {
        length = safeSqrt(squared);
        if (!(length < ball.radius)) return false;
    } else {
        if (!(ball.radius * ball.radius > squared)) return false;
        length = std::sqrt(squared);
    }
    push = pushOutOfBall(ball, d, length);
    return true;
}

/// The impulse of an inelastic contact along a unit normal between two
/// bodies whose velocities along it differ by `closing` (the second's minus
/// the first's: negative while they approach), given their inverse masses
/// (0 for one that cannot move): the impulse on the second along the
/// normal that leaves them no speed towards each other, the first taking
/// minus it; 0 when they do not approach. Momentum is kept, and neither is
/// sent off faster than they met: the contact of a material's skin.
inline float contactImpulse(float closing, float inverseMassA, float inverseMassB) {
    const float both = inverseMassA + inverseMassB;
    if (!(closing < 0.0f) || !(both > 0.0f)) return 0.0f;
    return (0.0f - closing) / both;
}

/// A point mass as the contacts see it: where it is, how fast it moves and
/// its inverse mass (0 for one that cannot move).
struct PointMass {
    float x, y, z;
    float vx, vy, vz;
    float inverseMass;
};

/// What a node's skin contact with a ball does to their speeds along the
/// unit vector from the ball's centre c to the node at p, just put onto its
/// surface of `radius`: the node's change of velocity, and the ball's share
/// of the momentum as a force over `time` (it acts at the ball's next
/// integration, as the push does). A pinned node (inverse mass 0) keeps its
/// speed: none.
struct SkinContact {
    float dvx, dvy, dvz;  ///< the node's change of velocity
    float fx, fy, fz;     ///< the force on the ball
};
inline SkinContact skinContact(const PointMass& node, const PointMass& ball, float radius, float time) {
    const float nx = (node.x - ball.x) / radius, ny = (node.y - ball.y) / radius, nz = (node.z - ball.z) / radius;
    const float closing = (node.vx - ball.vx) * nx + (node.vy - ball.vy) * ny + (node.vz - ball.vz) * nz;
    const float j = contactImpulse(closing, ball.inverseMass, node.inverseMass);
    const float dv = j * node.inverseMass, f = (0.0f - j) / time;
    return {nx * dv, ny * dv, nz * dv, nx * f, ny * f, nz * f};
}

/// The point of the face A, B, C nearest to P and its weights on the
/// corners (u for A, v for B, w for C; they sum to 1).
struct NearestOnFace {
    float x, y, z;
    float u, v, w;
};
template <class P, class A, class B, class C>
NearestOnFace nearestOnFace(const P& p, const A& a, const B& b, const C& c) {
    const float px = p.x, py = p.y, pz = p.z, ax = a.x, ay = a.y, az = a.z;
    const float bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
    // By the regions of the face's plane: a corner's, an edge's or the inside.
    const float abx = bx - ax, aby = by - ay, abz = bz - az;
    const float acx = cx - ax, acy = cy - ay, acz = cz - az;
    const float apx = px - ax, apy = py - ay, apz = pz - az;
    const float d1 = abx * apx + aby * apy + abz * apz, d2 = acx * apx + acy * apy + acz * apz;
    auto at = [&](float u, float v, float w) {
        return NearestOnFace{ax * u + bx * v + cx * w, ay * u + by * v + cy * w, az * u + bz * v + cz * w, u, v, w};
    };
    if (d1 <= 0.0f && d2 <= 0.0f) return at(1.0f, 0.0f, 0.0f);
    const float bpx = px - bx, bpy = py - by, bpz = pz - bz;
    const float d3 = abx * bpx + aby * bpy + abz * bpz, d4 = acx * bpx + acy * bpy + acz * bpz;
    if (d3 >= 0.0f && d4 <= d3) return at(0.0f, 1.0f, 0.0f);
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        const float t = d1 / (d1 - d3);
        return at(1.0f - t, t, 0.0f);
    }
    const float cpx = px - cx, cpy = py - cy, cpz = pz - cz;
    const float d5 = abx * cpx + aby * cpy + abz * cpz, d6 = acx * cpx + acy * cpy + acz * cpz;
    if (d6 >= 0.0f && d5 <= d6) return at(0.0f, 0.0f, 1.0f);
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        const float t = d2 / (d2 - d6);
        return at(1.0f - t, 0.0f, t);
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
        const float t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return at(0.0f, 1.0f - t, t);
    }
    const float sum = va + vb + vc;
    if (!(sum > 0.0f)) return at(1.0f, 0.0f, 0.0f);  // a face without area: its first corner
    const float v = vb / sum, w = vc / sum;
    return at(1.0f - v - w, v, w);
}

/// A corner of a face as the face contact sees it.
struct FaceCorner {
    float x, y, z;     ///< position
    float vx, vy, vz;  ///< velocity
    float mass;
    bool free;  ///< pinned corners neither move nor take momentum
};

/// What a ball meeting a face does (see meetFace).
struct FaceContact {
    float cx, cy, cz;      ///< the ball's centre, put back out to its radius
    float nx, ny, nz;      ///< the unit direction from the face towards the ball
    float impulse;         ///< along n on the ball (the face takes minus it); 0 when they part
    float dvx, dvy, dvz;   ///< the ball's change of velocity
    float cornerSpeed[3];  ///< each corner's change of speed along n, to subtract
};

/// A ball (its centre, velocity and inverse mass, and its radius) meets the
/// face of `corners`: a ball whose centre has come nearer to the face than its
/// radius is put back out to its radius, on the outer side where the
/// nearest point lies inside the face, else straight away from that point;
/// the ball and the face's point then lose their speed towards each other
/// (contactImpulse), the corners taking their shares of the momentum by
/// their weights at the point. False where the ball does not touch the face
/// (or the face has no area to push along), and nothing changes.
inline bool meetFace(const PointMass& ball, float radius, const FaceCorner (&corner)[3], FaceContact& out) {
    const FaceCorner &a = corner[0], &b = corner[1], &c = corner[2];
    const float vx = ball.vx, vy = ball.vy, vz = ball.vz, ballInverseMass = ball.inverseMass;
    const NearestOnFace q = nearestOnFace(ball, a, b, c);
    float nx = ball.x - q.x, ny = ball.y - q.y, nz = ball.z - q.z;
    const float distance = safeSqrt(lengthSquared(Xyz{nx, ny, nz}));
    if (!(distance < radius)) return false;
    const bool inside = q.u > 0.0f && q.v > 0.0f && q.w > 0.0f;
    if (inside || !(distance > 0.0f)) {
        const FaceGeometry<float> g = faceGeometryOf(a, b, c);
        if (!(g.area > 0.0f)) return false;
        nx = g.normal.x;
        ny = g.normal.y;
        nz = g.normal.z;
    } else {
        const float inverse = 1.0f / distance;
        nx = nx * inverse;
        ny = ny * inverse;
        nz = nz * inverse;
    }
    out.cx = q.x + nx * radius;
    out.cy = q.y + ny * radius;
    out.cz = q.z + nz * radius;
    out.nx = nx;
    out.ny = ny;
    out.nz = nz;
    // The face's point moves as its corners do, by their weights; its
    // inverse mass is the sum of weight^2 / mass over the free corners.
    const float weights[3] = {q.u, q.v, q.w};
    float faceInverse = 0.0f, fvx = 0.0f, fvy = 0.0f, fvz = 0.0f;
    for (int k = 0; k < 3; ++k) {
        fvx = fvx + corner[k].vx * weights[k];
        fvy = fvy + corner[k].vy * weights[k];
        fvz = fvz + corner[k].vz * weights[k];
        if (corner[k].free) faceInverse = faceInverse + weights[k] * weights[k] / corner[k].mass;
    }
    const float closing = (vx - fvx) * nx + (vy - fvy) * ny + (vz - fvz) * nz;
    const float j = contactImpulse(closing, faceInverse, ballInverseMass);
    out.impulse = j;
    out.dvx = nx * j * ballInverseMass;
    out.dvy = ny * j * ballInverseMass;
    out.dvz = nz * j * ballInverseMass;
    for (int k = 0; k < 3; ++k) out.cornerSpeed[k] = corner[k].free ? j * weights[k] / corner[k].mass : 0.0f;
    return true;
}

/// Two nodes of soft bodies meet as spheres about them, of radii r1 and r2:
/// where they overlap they are pushed apart along the line between them,
/// each by its share of the inverse mass (their centre of mass stays), and
/// lose their speed towards each other (contactImpulse, momentum kept),
/// with Coulomb friction along the touch: at most `friction` times the push.
struct SphereContact {
    float move1x, move1y, move1z;  ///< the first node's change of position (the second takes minus its share)
    float move2x, move2y, move2z;
    float dv1x, dv1y, dv1z;  ///< the first node's change of velocity
    float dv2x, dv2y, dv2z;
};
inline bool meetSpheres(const PointMass& one, float r1, const PointMass& two, float r2, float friction,
                        SphereContact& out) {
    Xyz n{one.x - two.x, one.y - two.y, one.z - two.z};
    const float distance = safeSqrt(lengthSquared(n));
    const float overlap = r1 + r2 - distance;
    const float both = one.inverseMass + two.inverseMass;
    if (!(overlap > 0.0f) || !(both > 0.0f)) return false;
    normalize(n, distance);  // from the second towards the first
    const float nx = n.x, ny = n.y, nz = n.z;
    const float share1 = one.inverseMass / both, share2 = two.inverseMass / both;
    out.move1x = nx * overlap * share1;
    out.move1y = ny * overlap * share1;
    out.move1z = nz * overlap * share1;
    out.move2x = (0.0f - nx) * overlap * share2;
    out.move2y = (0.0f - ny) * overlap * share2;
    out.move2z = (0.0f - nz) * overlap * share2;
    const float rx = one.vx - two.vx, ry = one.vy - two.vy, rz = one.vz - two.vz;
    const float closing = rx * nx + ry * ny + rz * nz;
    const float j = contactImpulse(closing, two.inverseMass, one.inverseMass);  // on the first, along n
    float tx = rx - nx * closing, ty = ry - ny * closing, tz = rz - nz * closing;
    const float slide = safeSqrt(lengthSquared(Xyz{tx, ty, tz}));
    float jt = 0.0f;
    if (j > 0.0f && friction > 0.0f && slide > 0.0f) {
        const float stopping = slide / both;
        jt = stopping < friction * j ? stopping : friction * j;
        tx = tx / slide;
        ty = ty / slide;
        tz = tz / slide;
    }
    // The impulse on the first: j along n, minus jt along its slide; the second takes minus it.
    const float ix = nx * j - tx * jt, iy = ny * j - ty * jt, iz = nz * j - tz * jt;
    out.dv1x = ix * one.inverseMass;
    out.dv1y = iy * one.inverseMass;
    out.dv1z = iz * one.inverseMass;
    out.dv2x = (0.0f - ix) * two.inverseMass;
    out.dv2y = (0.0f - iy) * two.inverseMass;
    out.dv2z = (0.0f - iz) * two.inverseMass;
    return true;
}

// ---------------------------------------------------------------- continuous contacts

/// The closing speed a contact allows along its normal in a substep of
/// `dt`: points `gap` apart may close the gap within the substep and no
/// more, so they meet exactly at its end however fast they came (a
/// speculative contact); points already touching, or inside each other's
/// skin, may not close at all, and are not pushed apart either, which would
/// put energy in. Negative: the speed along the normal may fall to minus it.
inline float allowedClosing(float gap, float dt) { return gap > 0.0f ? gap / dt : 0.0f; }

/// The change of a contact's normal impulse that brings the relative speed
/// along its normal `along` to at least `target`, for the contact's
/// effective mass `mass` (1 over the sum of its points' inverse masses,
/// each times its weight squared), with `accumulated` given so far: the
/// impulse summed over the solver's passes may never pull (it stays >= 0).
inline float normalImpulseChange(float along, float target, float mass, float accumulated) {
    const float wanted = accumulated + mass * (target - along);
    return (wanted > 0.0f ? wanted : 0.0f) - accumulated;
}

/// Coulomb friction's impulse along the surface: what would stop the
/// slide (`slide` the relative velocity along the surface, x y z) added to
/// what was given so far (`accumulated`), cut to at most `friction` times
/// the normal impulse; returns the change, into `change`.
inline void frictionImpulseChange(const float (&slide)[3], float mass, float friction, float normalImpulse,
                                  const float (&accumulated)[3], float (&change)[3]) {
    float wanted[3] = {accumulated[0] - slide[0] * mass, accumulated[1] - slide[1] * mass,
                       accumulated[2] - slide[2] * mass};
    const float size = std::sqrt(wanted[0] * wanted[0] + wanted[1] * wanted[1] + wanted[2] * wanted[2]);
    const float limit = friction * normalImpulse;
    if (size > limit) {
        const float cut = size > 0.0f ? limit / size : 0.0f;
        for (float& w : wanted) w = w * cut;
    }
    for (int k = 0; k < 3; ++k) change[k] = wanted[k] - accumulated[k];
}

/// The work of an impulse `j` on a mass point whose velocity went from v0
/// at the start of a substep to v1 at its end: j . (v0 + v1) / 2. Every
/// force of a substep changes the energy of motion by its share of
/// m (v1 - v0) . (v0 + v1) / 2; this is the impulse's share, exactly.
inline double impulseWork(const double (&j)[3], const double (&v0)[3], const double (&v1)[3]) {
    return 0.5 * (j[0] * (v0[0] + v1[0]) + j[1] * (v0[1] + v1[1]) + j[2] * (v0[2] + v1[2]));
}

/// The solid angle that the triangle A, B, C (corners relative to the
/// point seen from) spans, signed: positive where the triangle is seen from
/// the side its corners turn clockwise, as a body's faces are seen from
/// outside... from inside a closed skin the angles of its faces sum to
/// -4 pi, from outside to 0 (the winding number times -4 pi). In double.
inline double solidAngle(const double (&a)[3], const double (&b)[3], const double (&c)[3]) {
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    const double lc = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const double triple =
        a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
    const double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2], bc = b[0] * c[0] + b[1] * c[1] + b[2] * c[2],
                 ca = c[0] * a[0] + c[1] * a[1] + c[2] * a[2];
    return 2.0 * std::atan2(triple, la * lb * lc + ab * lc + bc * la + ca * lb);
}

// ---------------------------------------------------------------- shapes

/// The signed distance from a point to a shape's surface in the shape's own
/// axes (negative inside) and the outward unit normal nearest it.
struct SurfacePoint {
    float distance;
    float nx, ny, nz;
};

/// A box of half extents `half` about the origin.
inline SurfacePoint boxSurface(const Xyz& p, const Xyz& half) {
    const float qx = std::fabs(p.x) - half.x, qy = std::fabs(p.y) - half.y, qz = std::fabs(p.z) - half.z;
    const float sx = p.x < 0.0f ? -1.0f : 1.0f, sy = p.y < 0.0f ? -1.0f : 1.0f, sz = p.z < 0.0f ? -1.0f : 1.0f;
    if (qx > 0.0f || qy > 0.0f || qz > 0.0f) {
        // Outside: towards the nearest point of the box.
        const float ox = qx > 0.0f ? qx : 0.0f, oy = qy > 0.0f ? qy : 0.0f, oz = qz > 0.0f ? qz : 0.0f;
        const float d = std::sqrt(ox * ox + oy * oy + oz * oz);
        return {d, sx * ox / d, sy * oy / d, sz * oz / d};
    }
    // Inside: out through the nearest face.
    if (qx >= qy && qx >= qz) return {qx, sx, 0.0f, 0.0f};
    if (qy >= qz) return {qy, 0.0f, sy, 0.0f};
    return {qz, 0.0f, 0.0f, sz};
}

/// A sphere of `radius` about the origin; its centre goes out upwards.
inline SurfacePoint sphereSurface(const Xyz& p, float radius) {
    const float length = std::sqrt(lengthSquared(p));
    if (!(length > 0.0f)) return {-radius, 0.0f, 1.0f, 0.0f};
    return {length - radius, p.x / length, p.y / length, p.z / length};
}

/// A capsule of `radius` about the segment of the y axis from -halfLength
/// to halfLength.
inline SurfacePoint capsuleSurface(const Xyz& p, float radius, float halfLength) {
    const float onAxis = p.y < -halfLength ? -halfLength : p.y > halfLength ? halfLength : p.y;
    return sphereSurface({p.x, p.y - onAxis, p.z}, radius);
}

/// The plane y = 0, outside above.
inline SurfacePoint planeSurface(float py) { return {py, 0.0f, 1.0f, 0.0f}; }

/// A point's velocity (vx, vy, vz) after meeting a surface that moves at
/// (ux, uy, uz) and cannot be moved, along its outward normal n: if it
/// approaches, its speed along n keeps `restitution` of itself, reversed,
/// and its speed along the surface loses what Coulomb friction takes: at
/// most `friction` times the change along n (all of it, when less: it
/// sticks). A point that leaves is not touched.
template <class V, class U, class N>
void meetSurface(V& v, const U& u, const N& n, float restitution, float friction) {
    const float ux = u.x, uy = u.y, uz = u.z, nx = n.x, ny = n.y, nz = n.z;
    const float rx = v.x - ux, ry = v.y - uy, rz = v.z - uz;
    const float along = rx * nx + ry * ny + rz * nz;
    if (!(along < 0.0f)) return;
    const float change = (0.0f - along) * (1.0f + restitution);
    float tx = rx - nx * along, ty = ry - ny * along, tz = rz - nz * along;
    const float slide = std::sqrt(tx * tx + ty * ty + tz * tz);
    const float held = friction * change;
    const float keep = slide > held ? (slide - held) / slide : 0.0f;
    tx = tx * keep;
    ty = ty * keep;
    tz = tz * keep;
    const float after = along + change;
    v.x = ux + nx * after + tx;
    v.y = uy + ny * after + ty;
    v.z = uz + nz * after + tz;
}

/// Friction takes speed from a point that has already moved with it for
/// `dt`: the move along the surface (normal n) that the speed it took made is
/// undone, so a point held by friction stays where it is instead of creeping
/// a little every step. (dvx, dvy, dvz) is what the contact did to its velocity.
template <class P, class D, class N>
void undoSlide(P& p, const D& dv, const N& n, float dt) {
    const float along = dv.x * n.x + dv.y * n.y + dv.z * n.z;
    p.x = p.x + (dv.x - n.x * along) * dt;
    p.y = p.y + (dv.y - n.y * along) * dt;
    p.z = p.z + (dv.z - n.z * along) * dt;
}

/// The force of ball A on ball B, centres `d` apart (B - A), when they
/// touch (false otherwise); A takes minus it. The offset subtracts A's
/// radius alone: the push is 30 at first touch for two balls of radius 0.6
/// and turns into a pull for centres closer than one radius.
inline bool ballContact(Xyz d, float radiusA, float radiusB, Xyz& force) {
    const float length = safeSqrt(lengthSquared(d));
    if (!(radiusA + radiusB > length)) return false;
    normalize(d, length);
    const float offset = length - radiusA;
    force = {d.x * offset * kBallContact, d.y * offset * kBallContact, d.z * offset * kBallContact};
    return true;
}

}  // namespace
}  // namespace physics
