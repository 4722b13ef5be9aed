#pragma once

#include <cmath>
#include <cstring>

#include "sim/Physics.h"

/// Three-component single-precision vector with in-place operations. The
/// simulation builds its temporaries on the stack and changes them step by
/// step (add, scale, normalize) rather than composing expressions, so the
/// order of floating-point operations is fixed and results are repeatable.
struct Vec3 {
    float x, y, z;  // deliberately left unset by the default constructor

    Vec3() = default;
    Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    /// From and to the points the formulas of the step take.
    Vec3(const physics::Xyz& v) : x(v.x), y(v.y), z(v.z) {}
    physics::Xyz xyz() const { return {x, y, z}; }

    void set(float x_, float y_, float z_) {
        x = x_;
        y = y_;
        z = z_;
    }
    void clear() {
        x = 0.0f;
        y = 0.0f;
        z = 0.0f;
    }
    Vec3& copy(const Vec3& v) {
        x = v.x;
        y = v.y;
        z = v.z;
        return *this;
    }
    void add(const Vec3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
    }
    void subtract(const Vec3& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
    }
    void setDifference(const Vec3& a, const Vec3& b) {
        x = a.x - b.x;
        y = a.y - b.y;
        z = a.z - b.z;
    }
    void scale(float s) {
        x *= s;
        y *= s;
        z *= s;
    }
    float dot(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }
    float lengthSquared() const { return physics::lengthSquared(xyz()); }
    /// All three +0 to the bit (a -0 is not): a contact carried over to the
    /// next step is one that is not.
    bool isPositiveZero() const {
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        return std::memcmp(&x, zero, sizeof zero) == 0;
    }
    inline float length() const;
    float distanceSquared(const Vec3& v) const;
    float distanceTo(const Vec3& v) const;
    /// Unit length; a zero (or absurdly long) vector points straight down.
    inline void normalize();
    void setMin(const Vec3& v);
    void setMax(const Vec3& v);
    /// Writes "%6.3f %6.3f %6.3f\n\n" to standard output.
    void print() const;
};

/// Square root guarded against negative and absurdly large input: both give 0.
/// Every length in the simulation goes through it, so a body that has blown
/// up reads as zero length instead of spreading infinities.
inline float safeSqrt(float v) { return physics::safeSqrt(v); }

// Inline, since the element operations call them for every spring and face.
float Vec3::length() const { return safeSqrt(lengthSquared()); }

void Vec3::normalize() {
    physics::Xyz v = xyz();
    physics::normalize(v, safeSqrt(lengthSquared()));
    *this = v;
}
