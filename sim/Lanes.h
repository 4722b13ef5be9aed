#pragma once

// Four floats side by side for the step's element loops. Every operation is
// the same IEEE single-precision operation the scalar code does, lane by
// lane (add, subtract, multiply, divide, square root, compare), so four
// springs or triangles computed together give the same bits as one at a time.
// SSE on x86-64; elsewhere plain arrays that the compiler may vectorise.

#include "Float4.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__SSE2__)

struct Lanes {
    __m128 v;

    static Lanes load(const float* p) { return {_mm_load_ps(p)}; }       // 16-byte aligned
    static Lanes loadu(const float* p) { return {_mm_loadu_ps(p)}; }      // any alignment
    static Lanes all(float f) { return {_mm_set1_ps(f)}; }
    static Lanes zero() { return {_mm_setzero_ps()}; }
    void store(float* p) const { _mm_store_ps(p, v); }
    void storeu(float* p) const { _mm_storeu_ps(p, v); }
    float lane(int i) const {
        alignas(16) float f[4];
        _mm_store_ps(f, v);
        return f[i];
    }
};

inline Lanes operator+(Lanes a, Lanes b) { return {_mm_add_ps(a.v, b.v)}; }
inline Lanes operator-(Lanes a, Lanes b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Lanes operator*(Lanes a, Lanes b) { return {_mm_mul_ps(a.v, b.v)}; }
inline Lanes operator/(Lanes a, Lanes b) { return {_mm_div_ps(a.v, b.v)}; }
inline Lanes sqrt(Lanes a) { return {_mm_sqrt_ps(a.v)}; }
inline Lanes abs(Lanes a) { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }
/// Masks: all bits set in the lanes where the comparison holds (false for NaN).
inline Lanes less(Lanes a, Lanes b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline Lanes lessEqual(Lanes a, Lanes b) { return {_mm_cmple_ps(a.v, b.v)}; }
inline Lanes equal(Lanes a, Lanes b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
inline Lanes operator|(Lanes a, Lanes b) { return {_mm_or_ps(a.v, b.v)}; }
inline Lanes operator&(Lanes a, Lanes b) { return {_mm_and_ps(a.v, b.v)}; }
/// `mask ? a : b`, lane by lane.
inline Lanes select(Lanes mask, Lanes a, Lanes b) {
    return {_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v))};
}
inline bool any(Lanes mask) { return _mm_movemask_ps(mask.v) != 0; }
/// Rows to columns: four (x, y, z, w) become x of all four, y of all four, ...
inline void transpose(Lanes& a, Lanes& b, Lanes& c, Lanes& d) { _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v); }

#else

struct Lanes {
    float f[4];

    static Lanes load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static Lanes loadu(const float* p) { return load(p); }
    static Lanes all(float v) { return {{v, v, v, v}}; }
    static Lanes zero() { return all(0.0f); }
    void store(float* p) const {
        for (int i = 0; i < 4; ++i) p[i] = f[i];
    }
    void storeu(float* p) const { store(p); }
    float lane(int i) const { return f[i]; }
};

namespace lanes_detail {
template <class Op>
Lanes map(Lanes a, Lanes b, Op op) {
    Lanes r;
    for (int i = 0; i < 4; ++i) r.f[i] = op(a.f[i], b.f[i]);
    return r;
}
inline float maskOf(bool b) {
    const unsigned bits = b ? 0xffffffffu : 0u;
    float f;
    __builtin_memcpy(&f, &bits, 4);
    return f;
}
inline unsigned bitsOf(float f) {
    unsigned u;
    __builtin_memcpy(&u, &f, 4);
    return u;
}
inline float floatOf(unsigned u) {
    float f;
    __builtin_memcpy(&f, &u, 4);
    return f;
}
}  // namespace lanes_detail

inline Lanes operator+(Lanes a, Lanes b) { return lanes_detail::map(a, b, [](float x, float y) { return x + y; }); }
inline Lanes operator-(Lanes a, Lanes b) { return lanes_detail::map(a, b, [](float x, float y) { return x - y; }); }
inline Lanes operator*(Lanes a, Lanes b) { return lanes_detail::map(a, b, [](float x, float y) { return x * y; }); }
inline Lanes operator/(Lanes a, Lanes b) { return lanes_detail::map(a, b, [](float x, float y) { return x / y; }); }
inline Lanes sqrt(Lanes a) {
    Lanes r;
    for (int i = 0; i < 4; ++i) r.f[i] = __builtin_sqrtf(a.f[i]);
    return r;
}
inline Lanes abs(Lanes a) {
    Lanes r;
    for (int i = 0; i < 4; ++i) r.f[i] = __builtin_fabsf(a.f[i]);
    return r;
}
inline Lanes less(Lanes a, Lanes b) {
    return lanes_detail::map(a, b, [](float x, float y) { return lanes_detail::maskOf(x < y); });
}
inline Lanes lessEqual(Lanes a, Lanes b) {
    return lanes_detail::map(a, b, [](float x, float y) { return lanes_detail::maskOf(x <= y); });
}
inline Lanes equal(Lanes a, Lanes b) {
    return lanes_detail::map(a, b, [](float x, float y) { return lanes_detail::maskOf(x == y); });
}
inline Lanes operator|(Lanes a, Lanes b) {
    return lanes_detail::map(a, b, [](float x, float y) {
        return lanes_detail::floatOf(lanes_detail::bitsOf(x) | lanes_detail::bitsOf(y));
    });
}
inline Lanes operator&(Lanes a, Lanes b) {
    return lanes_detail::map(a, b, [](float x, float y) {
        return lanes_detail::floatOf(lanes_detail::bitsOf(x) & lanes_detail::bitsOf(y));
    });
}
inline Lanes select(Lanes mask, Lanes a, Lanes b) {
    Lanes r;
    for (int i = 0; i < 4; ++i) r.f[i] = lanes_detail::bitsOf(mask.f[i]) ? a.f[i] : b.f[i];
    return r;
}
inline bool any(Lanes mask) {
    for (int i = 0; i < 4; ++i)
        if (lanes_detail::bitsOf(mask.f[i])) return true;
    return false;
}
inline void transpose(Lanes& a, Lanes& b, Lanes& c, Lanes& d) {
    Lanes* rows[4] = {&a, &b, &c, &d};
    float m[4][4];
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) m[r][k] = rows[r]->f[k];
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) rows[r]->f[k] = m[k][r];
}

#endif
