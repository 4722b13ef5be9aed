#include "sim/Vec3.h"

#include <cmath>
#include <cstdio>

float Vec3::distanceSquared(const Vec3& v) const {
    const float dx = x - v.x, dy = y - v.y, dz = z - v.z;
    return dx * dx + dy * dy + dz * dz;
}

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

void Vec3::reflect(const Vec3& n, float e) {
    Vec3 d;
    d.copy(n);
    d.normalize();
    const float t = dot(d);
    if (t < 0.0f) {
        d.scale(t * (e + 1.0f));
        subtract(d);
    }
}

void Vec3::scaleTangential(const Vec3& n, float f) {
    Vec3 d;
    d.copy(n);
    d.normalize();
    d.scale(dot(d));
    Vec3 p;
    p.setDifference(*this, d);
    p.scale(f);
    setSum(d, p);
}

void Vec3::setLerp(const Vec3& a, const Vec3& b, float t) {
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    x = (1.0f - t) * a.x + t * b.x;
    y = (1.0f - t) * a.y + t * b.y;
    z = (1.0f - t) * a.z + t * b.z;
}

void Vec3::print() const { std::printf("%6.3f %6.3f %6.3f\n\n", x, y, z); }

namespace {

// One plane rotation that takes (u, v) of `lead` onto the positive u axis and
// applies the same turn to the other points' (u, v) pairs.
struct PlaneRotation {
    float c = 1.0f, s = 0.0f;
    explicit PlaneRotation(float u, float v, float& leadU, float& leadV) {
        const float r = safeSqrt(u * u + v * v);
        if (r >= 1e-9f) {
            c = u / r;
            s = -v / r;
        }
        leadU = r;
        leadV = 0.0f;
    }
    void apply(float& u, float& v) const {
        const float nu = c * u - s * v;
        const float nv = s * u + c * v;
        u = nu;
        v = nv;
    }
};

}  // namespace

void alignToAxes(Vec3& p0, Vec3& p1, Vec3& p2, Vec3& p3) {
    Vec3 a, b, q;
    a.setDifference(p1, p0);
    b.setDifference(p2, p0);
    q.setDifference(p3, p0);

    const PlaneRotation aboutZ(a.x, a.y, a.x, a.y);
    aboutZ.apply(b.x, b.y);
    aboutZ.apply(q.x, q.y);

    const PlaneRotation aboutY(a.x, a.z, a.x, a.z);
    aboutY.apply(b.x, b.z);
    aboutY.apply(q.x, q.z);

    const PlaneRotation aboutX(b.y, b.z, b.y, b.z);
    aboutX.apply(q.y, q.z);

    p0.clear();
    p1 = a;
    p2 = b;
    p3 = q;
}
