/*
 * Measures the peak rate of single-precision vector adds and multiplies with twelve independent
 * chains of each, using 256-bit AVX when the CPU reports it at run time and 128-bit SSE otherwise.
 * The probes count operations rather than time them, so callers divide by their own clock.
 * probeLanes applies the same check, and triad is a plain loop for bandwidth.
 */
#include "bench/MachineProbeKernels.h"

#include <immintrin.h>

namespace {

/// Independent chains: enough to keep every adder and multiplier busy
/// whatever their latency.
constexpr int kChains = 12;

#if defined(__x86_64__)
// The target attribute compiles only this function for AVX, so its instructions run only after
// haveAvx has confirmed support.
__attribute__((target("avx"))) double probeAvx(long rounds) {
    __m256 sum[kChains], product[kChains];
    for (int k = 0; k < kChains; ++k) {
        sum[k] = _mm256_set1_ps(static_cast<float>(k));
        product[k] = _mm256_set1_ps(1.0f);
    }
    const __m256 step = _mm256_set1_ps(1e-7f), factor = _mm256_set1_ps(0.9999999f);
    for (long r = 0; r < rounds; ++r)
        for (int k = 0; k < kChains; ++k) {
            sum[k] = _mm256_add_ps(sum[k], step);
            product[k] = _mm256_mul_ps(product[k], factor);
        }
    float keep = 0.0f;
    for (int k = 0; k < kChains; ++k) keep += _mm256_cvtss_f32(_mm256_add_ps(sum[k], product[k]));
    // The volatile store keeps the result observable, so the loops cannot be dropped as dead code.
    volatile float sink = keep;
    (void)sink;
    // Two operations per chain per round on eight lanes: 2,000,000 rounds give 384,000,000.
    return 2.0 * 8.0 * kChains * static_cast<double>(rounds);
}
#endif

double probeSse(long rounds) {
    __m128 sum[kChains], product[kChains];
    for (int k = 0; k < kChains; ++k) {
        sum[k] = _mm_set1_ps(static_cast<float>(k));
        product[k] = _mm_set1_ps(1.0f);
    }
    const __m128 step = _mm_set1_ps(1e-7f), factor = _mm_set1_ps(0.9999999f);
    for (long r = 0; r < rounds; ++r)
        for (int k = 0; k < kChains; ++k) {
            sum[k] = _mm_add_ps(sum[k], step);
            product[k] = _mm_mul_ps(product[k], factor);
        }
    float keep = 0.0f;
    for (int k = 0; k < kChains; ++k) keep += _mm_cvtss_f32(_mm_add_ps(sum[k], product[k]));
    volatile float sink = keep;
    (void)sink;
    return 2.0 * 4.0 * kChains * static_cast<double>(rounds);
}

bool haveAvx() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

}  // namespace

double addMultiplyProbe(long rounds) {
#if defined(__x86_64__)
    if (haveAvx()) return probeAvx(rounds);
#endif
    return probeSse(rounds);
}

int probeLanes() { return haveAvx() ? 8 : 4; }

void triad(float* a, const float* b, const float* c, std::size_t n, float s) {
    for (std::size_t i = 0; i < n; ++i) a[i] = b[i] + s * c[i];
}
