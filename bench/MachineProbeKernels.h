#pragma once

#include <cstddef>

/// Adds and multiplies on independent vector registers, as wide as the
/// step's loops run here (8 lanes with AVX, else 4); returns the floating
/// point operations done.
double addMultiplyProbe(long rounds);
/// The lanes addMultiplyProbe runs.
int probeLanes();
/// a = b + s * c over `n` floats.
void triad(float* a, const float* b, const float* c, std::size_t n, float s);
