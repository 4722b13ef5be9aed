#pragma once

#include <cmath>

#include "sim/Vec3.h"

/// A rigid shape that the bodies and the balls meet but never move: a box, a
/// sphere, a capsule or a plane, turned by its tilt and moving at a constant
/// velocity (a press, a paddle), or standing still.
struct Obstacle {
    enum class Shape { Box, Sphere, Capsule, Plane };
    Shape shape = Shape::Box;
    Vec3 center{0.0f, 0.0f, 0.0f};  ///< where it is at the start
    /// Box: the full extents along its own axes; sphere: the radius in x;
    /// capsule: the radius in x and the length of its axis (its own y) in y;
    /// plane: unused (the plane is the shape's own y = 0, its outside +y).
    Vec3 size{1.0f, 1.0f, 1.0f};
    Vec3 tilt{0.0f, 0.0f, 0.0f};      ///< degrees about x, then y, then z
    Vec3 velocity{0.0f, 0.0f, 0.0f};  ///< model units per time unit
    /// The model time at which a moving obstacle stops and stands (a press
    /// that comes down so far); infinite: it keeps moving.
    double stop = INFINITY;

    /// Where its centre is, and how fast it moves, at model time `time`.
    Vec3 centerAt(double time) const {
        const float t = static_cast<float>(time < stop ? time : stop);
        return {center.x + velocity.x * t, center.y + velocity.y * t, center.z + velocity.z * t};
    }
    Vec3 velocityAt(double time) const { return time < stop ? velocity : Vec3(0.0f, 0.0f, 0.0f); }

    /// Where the shape's surface is from `p` at model time `time`: the
    /// signed distance (negative inside) and the outward unit normal.
    struct Surface {
        float distance;
        Vec3 normal;
    };
    Surface surfaceAt(const Vec3& p, double time) const;
};
