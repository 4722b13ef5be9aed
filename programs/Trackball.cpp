/*
 * Turns pointer drags into a rotation. Window points are mapped onto a sphere of radius 4. Each
 * movement between two points becomes a quaternion increment about their cross product. Trackball
 * composes that increment onto its accumulated rotation on each motion and, while tracking, once
 * more on each idle call. matrix() rebuilds the 4 x 4 matrix from the rotation whenever it is
 * asked for.
 */
#include "programs/Trackball.h"

#include <cmath>

namespace {

/// The window square is mapped onto a sphere of this radius squared (4 x 4),
/// not onto the unit sphere: every sphere point has length exactly 4.
constexpr float kSphereRadiusSquared = 16.0f;
/// Share of a pointer movement across the sphere that becomes the turning
/// angle's sine; with the 1 / |a|^2 axis scaling below, every increment turns
/// by about 2 atan(0.00625), 0.72 degrees.
constexpr float kDragScale = 0.2f;
// s = |0.2 d| / 8 for a movement d on the sphere. For |d| = 0.5, s = 0.0125 and the angle is 2
// asin(0.0125), about 1.43 degrees, before the axis scaling below.
constexpr float kDragDivisor = 8.0f;

void copy3(const float a[3], float out[3]) {
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
}

void scale3(float a[3], float s) {
    a[0] *= s;
    a[1] *= s;
    a[2] *= s;
}

void add3(const float a[3], const float b[3], float out[3]) {
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

/// out = a x b; out may be a or b.
void cross3(const float a[3], const float b[3], float out[3]) {
    // Computed into a temporary so that out may be the same array as a or b.
    float t[3];
    t[0] = a[1] * b[2] - a[2] * b[1];
    t[1] = a[2] * b[0] - a[0] * b[2];
    t[2] = a[0] * b[1] - a[1] * b[0];
    copy3(t, out);
}

float clampUnit(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

void windowPointToSphere(int x, int y, unsigned width, unsigned height, float out[3]) {
    // Pixel 0 maps to -1 and pixel `width` to 1, so x = 512 of 1024 gives 0. The y axis is flipped
    // because window rows grow downward.
    const float px = clampUnit(2.0f * static_cast<float>(x) / static_cast<float>(width) - 1.0f);
    const float py = clampUnit(1.0f - 2.0f * static_cast<float>(y) / static_cast<float>(height));
    out[0] = px;
    out[1] = py;
    // With px and py held in [-1, 1], the root's argument stays at 14 or more and is never
    // negative.
    out[2] = std::sqrt(kSphereRadiusSquared - px * px - py * py);
}

void dragRotation(const float last[3], const float p[3], float q[4]) {
    // z follows from x and y, so equal x and y mean the same point. Returning the identity here
    // avoids a zero cross product and the division by its squared length.
    if (p[0] == last[0] && p[1] == last[1]) {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
        return;
    }
    float dist[3] = {p[0] - last[0], p[1] - last[1], p[2] - last[2]};
    scale3(dist, kDragScale);
    // The clamp keeps asin's argument within its domain.
    const float s = clampUnit(std::sqrt(dot3(dist, dist)) / kDragDivisor);
    const float angle = 2.0f * std::asin(s);

    float a[3];
    cross3(last, p, a);
    // The reciprocal of the squared length, not of the length: the axis gets
    // length 1 / |last x p|, which cancels the movement's size in s.
    scale3(a, 1.0f / dot3(a, a));
    scale3(a, std::sin(angle / 2.0f));
    copy3(a, q);
    q[3] = std::cos(angle / 2.0f);
}

// Vector part v1 w2 + v2 w1 + v1 x v2, scalar part w1 w2 - v1 . v2. All of it goes into tf before
// dest is written, which is why dest may alias an input.
void multiplyQuaternions(const float q1[4], const float q2[4], float dest[4]) {
    float t1[3], t2[3], t3[3], tf[4];
    copy3(q1, t1);
    scale3(t1, q2[3]);
    copy3(q2, t2);
    scale3(t2, q1[3]);
    cross3(q1, q2, t3);
    add3(t1, t2, tf);
    add3(t3, tf, tf);
    tf[3] = q1[3] * q2[3] - dot3(q1, q2);
    if (tf[3] == 0.0f) tf[3] = 1.0f;
    dest[0] = tf[0];
    dest[1] = tf[1];
    dest[2] = tf[2];
    dest[3] = tf[3];
    normalizeQuaternion(dest);
}

void normalizeQuaternion(float q[4]) {
    // A zero quaternion would divide by zero; multiplyQuaternions forces w to 1 in that case, so m
    // is at least 1 there.
    const float m = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i) q[i] /= m;
}

void quaternionToMatrix(const float q[4], float m[16]) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y + z * w);
    m[2] = 2.0f * (z * x - y * w);
    m[3] = 0.0f;
    m[4] = 2.0f * (x * y - z * w);
    m[5] = 1.0f - 2.0f * (z * z + x * x);
    m[6] = 2.0f * (y * z + x * w);
    m[7] = 0.0f;
    m[8] = 2.0f * (z * x + y * w);
    m[9] = 2.0f * (y * z - x * w);
    m[10] = 1.0f - 2.0f * (y * y + x * x);
    m[11] = 0.0f;
    m[12] = 0.0f;
    m[13] = 0.0f;
    m[14] = 0.0f;
    m[15] = 1.0f;
}

void Trackball::init(int button) {
    trackButton_ = button;
    rotation_[0] = rotation_[1] = rotation_[2] = 0.0f;
    rotation_[3] = 1.0f;
    quaternionToMatrix(rotation_, matrix_);
}

void Trackball::reshape(int width, int height) {
    trackWidth_ = static_cast<unsigned>(width);
    trackHeight_ = static_cast<unsigned>(height);
}

bool Trackball::mouse(int button, int state, int x, int y) {
    // Motion runs first, so an event at a new position while tracking is composed before the
    // button changes state. A press then resets the start point to its own position.
    const bool redraw = motion(x, y);
    if (button == trackButton_ && state == kButtonDown) {
        tracking_ = true;
        windowPointToSphere(x, y, trackWidth_, trackHeight_, lastPosition_);
    } else if (button == trackButton_ && state == kButtonUp) {
        tracking_ = false;
    }
    return redraw;
}

bool Trackball::motion(int x, int y) {
    if (!tracking_) return false;
    float newPosition[3];
    windowPointToSphere(x, y, trackWidth_, trackHeight_, newPosition);
    dragRotation(lastPosition_, newPosition, increment_);
    // The next increment is measured from this point.
    copy3(newPosition, lastPosition_);
    composeIncrement();
    return true;
}

// increment_ keeps the last movement, so the scene goes on turning while the pointer rests.
void Trackball::idle() { composeIncrement(); }

const float* Trackball::matrix() {
    // Rebuilt on every call so that it reflects the latest composition; matrix_ is only the
    // storage returned.
    quaternionToMatrix(rotation_, matrix_);
    return matrix_;
}

void Trackball::composeIncrement() {
    if (!tracking_) return;
    // The increment is on the left, so it acts after the rotation accumulated so far.
    multiplyQuaternions(increment_, rotation_, rotation_);
}
