/*
 * Places an obstacle at one moment and tells, for any point, its signed distance to the surface
 * and the outward normal. placedAt works out the rotation matrix and a bounding reach once.
 * Placed::local takes a point into the shape's own axes with the transpose of that matrix, and the
 * physics shape formulas give the distance and normal there. Placed::surfaceAt then turns the
 * normal back with the matrix itself. Obstacle::surfaceAt builds a new Placed on every call, so
 * asking about many points through one Placed spares rebuilding the matrix each time.
 */
#include "sim/Obstacle.h"

#include <cmath>

#include "sim/Physics.h"

namespace {

/// The rotation of a tilt: about x, then y, then z, by the degrees given;
/// Rz * Ry * Rx, in double, kept in float.
void rotation(const Vec3& degrees, float m[3][3]) {
    // Converts degrees to radians. The sines and cosines are taken in double before the result is
    // narrowed to float.
    const double k = 3.14159265358979323846 / 180.0;
    const double cx = std::cos(degrees.x * k), sx = std::sin(degrees.x * k);
    const double cy = std::cos(degrees.y * k), sy = std::sin(degrees.y * k);
    const double cz = std::cos(degrees.z * k), sz = std::sin(degrees.z * k);
    const double r[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                            {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                            {-sy, cy * sx, cy * cx}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = static_cast<float>(r[i][j]);
}

}  // namespace

Obstacle::Placed Obstacle::placedAt(double time) const {
    // The reach starts infinite. A plane keeps it through the margin step, so near() is true for
    // every point.
    Placed p{this, centerAt(time), {}, INFINITY};
    rotation(tilt, p.turn);
    // The farthest a point inside can be from the centre, a little more for
    // rounding: a point beyond it is outside.
    switch (shape) {
        case Shape::Box:
            // Half the box's diagonal: a box of size (2, 2, 1) gives 0.5 * 3 = 1.5.
            p.reach = 0.5f * std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z);
            break;
        case Shape::Sphere:
            p.reach = std::fabs(size.x);
            break;
        case Shape::Capsule:
            // A capsule of radius 1 and axis length 4 reaches 1 + 2 = 3 from its centre.
            p.reach = std::fabs(size.x) + 0.5f * std::fabs(size.y);
            break;
        case Shape::Plane:
            break;
    }
    // The margin is relative plus absolute: a reach of 1.5 becomes 1.5 * 1.001 + 0.0001 = 1.5016.
    p.reach = p.reach * 1.001f + 1e-4f;
    return p;
}

Obstacle::Surface Obstacle::surfaceAt(const Vec3& p, double time) const { return placedAt(time).surfaceAt(p); }

Vec3 Obstacle::Placed::local(const Vec3& p) const {
    const float(&m)[3][3] = turn;
    const Vec3 d{p.x - at.x, p.y - at.y, p.z - at.z};
    // Multiplies by the transpose, the inverse of a rotation, which undoes the tilt.
    return {m[0][0] * d.x + m[1][0] * d.y + m[2][0] * d.z, m[0][1] * d.x + m[1][1] * d.y + m[2][1] * d.z,
            m[0][2] * d.x + m[1][2] * d.y + m[2][2] * d.z};
}

bool Obstacle::Placed::contains(const Vec3& p) const {
    if (obstacle->shape != Shape::Box) return surfaceAt(p).distance < 0.0f;
    // boxSurface's distance is negative exactly when the three are.
    const Vec3 l = local(p);
    const Vec3& size = obstacle->size;
    // Each test is the box-local qx, qy or qz of boxSurface, so this gives the same answer as
    // distance < 0 without the square root or the choice of face.
    return std::fabs(l.x) - size.x / 2 < 0.0f && std::fabs(l.y) - size.y / 2 < 0.0f &&
           std::fabs(l.z) - size.z / 2 < 0.0f;
}

Obstacle::Surface Obstacle::Placed::surfaceAt(const Vec3& p) const {
    const float(&m)[3][3] = turn;
    const Vec3 local = this->local(p);
    const Vec3& size = obstacle->size;
    physics::SurfacePoint s{};
    switch (obstacle->shape) {
        case Shape::Box:
            s = physics::boxSurface(local.xyz(), {size.x / 2, size.y / 2, size.z / 2});
            break;
        case Shape::Sphere:
            s = physics::sphereSurface(local.xyz(), size.x);
            break;
        case Shape::Capsule:
            s = physics::capsuleSurface(local.xyz(), size.x, size.y / 2);
            break;
        case Shape::Plane:
            s = physics::planeSurface(local.y);
            break;
    }
    // The normal found in the shape's own axes is turned back into world axes with the rotation
    // itself. The distance needs no change, because a rotation keeps lengths.
    return {s.distance,
            {m[0][0] * s.nx + m[0][1] * s.ny + m[0][2] * s.nz, m[1][0] * s.nx + m[1][1] * s.ny + m[1][2] * s.nz,
             m[2][0] * s.nx + m[2][1] * s.ny + m[2][2] * s.nz}};
}
