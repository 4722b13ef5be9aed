#pragma once

#include <cmath>

#include "sim/ObstacleShape.h"
#include "sim/Vec3.h"

/// A rigid shape that the bodies and the balls meet but never move: a box, a
/// sphere, a capsule or a plane, turned by its tilt and moving at a constant
/// velocity (a press, a paddle), or standing still.
struct Obstacle {
    using Shape = ObstacleShape;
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

    /// The obstacle where it stands at one moment, its turn worked out once
    /// for the many points asked about then.
    struct Placed {
        const Obstacle* obstacle;
        Vec3 at;
        float turn[3][3];
        float reach;  ///< no point farther from `at` is inside (infinite for a plane)
        /// Whether `p` is near enough to be inside: a point beyond the reach
        /// is outside, and its surface need not be worked out.
        bool near(const Vec3& p) const {
            const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
            return dx * dx + dy * dy + dz * dz <= reach * reach;
        }
        Surface surfaceAt(const Vec3& p) const;
        /// Whether `p` is inside: surfaceAt(p).distance < 0, found without
        /// the way out for a box (most points asked about are outside).
        bool contains(const Vec3& p) const;
        Vec3 local(const Vec3& p) const;
    };
    Placed placedAt(double time) const;
};
