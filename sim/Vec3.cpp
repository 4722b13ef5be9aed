/*
 * Out-of-line Vec3 helpers: squared and guarded distance, componentwise min and max for bounds,
 * and a debug print.
 */
#include "sim/Vec3.h"

#include <cmath>
#include <cstdio>

float Vec3::distanceSquared(const Vec3& v) const {
    const float dx = x - v.x, dy = y - v.y, dz = z - v.z;
    return dx * dx + dy * dy + dz * dz;
}

// Goes through safeSqrt, so an overflowed squared distance reads as 0 rather than infinity.
float Vec3::distanceTo(const Vec3& v) const { return safeSqrt(distanceSquared(v)); }

void Vec3::setMin(const Vec3& v) {
    if (v.x < x) x = v.x;
    if (v.y < y) y = v.y;
    if (v.z < z) z = v.z;
}

void Vec3::setMax(const Vec3& v) {
    if (v.x > x) x = v.x;
    if (v.y > y) y = v.y;
    if (v.z > z) z = v.z;
}

void Vec3::print() const { std::printf("%6.3f %6.3f %6.3f\n\n", x, y, z); }
