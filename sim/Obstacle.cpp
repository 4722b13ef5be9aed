#include "sim/Obstacle.h"

#include <cmath>

#include "sim/Physics.h"

namespace {

/// The rotation of a tilt: about x, then y, then z, by the degrees given.
struct Rotation {
    float m[3][3];
    explicit Rotation(const Vec3& degrees) {
        const double k = 3.14159265358979323846 / 180.0;
        const double cx = std::cos(degrees.x * k), sx = std::sin(degrees.x * k);
        const double cy = std::cos(degrees.y * k), sy = std::sin(degrees.y * k);
        const double cz = std::cos(degrees.z * k), sz = std::sin(degrees.z * k);
        // Rz * Ry * Rx, in double, kept in float.
        const double r[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                                {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                                {-sy, cy * sx, cy * cx}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] = static_cast<float>(r[i][j]);
    }
    Vec3 apply(const Vec3& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    Vec3 undo(const Vec3& v) const {
        return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
    }
};

}  // namespace

Obstacle::Surface Obstacle::surfaceAt(const Vec3& p, double time) const {
    const Rotation turn(tilt);
    const Vec3 at = centerAt(time);
    const Vec3 local = turn.undo({p.x - at.x, p.y - at.y, p.z - at.z});
    physics::SurfacePoint s{};
    switch (shape) {
        case Shape::Box:
            s = physics::boxSurface(local.x, local.y, local.z, size.x / 2, size.y / 2, size.z / 2);
            break;
        case Shape::Sphere:
            s = physics::sphereSurface(local.x, local.y, local.z, size.x);
            break;
        case Shape::Capsule:
            s = physics::capsuleSurface(local.x, local.y, local.z, size.x, size.y / 2);
            break;
        case Shape::Plane:
            s = physics::planeSurface(local.y);
            break;
    }
    return {s.distance, turn.apply({s.nx, s.ny, s.nz})};
}
