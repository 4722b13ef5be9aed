// The step's element loops for eight lanes. This file alone is compiled for
// AVX; the program calls into it only on processors that have AVX.

#include <immintrin.h>

#include "sim/Node.h"
#include "sim/Physics.h"
#include "sim/StepKernels.h"
#include "sim/Triangle.h"

namespace {
#define WOBBLE_KERNEL_LANES 8
#define WOBBLE_KERNEL_NAME "8"
#include "sim/StepKernels.inc"
#undef WOBBLE_KERNEL_NAME
#undef WOBBLE_KERNEL_LANES
}  // namespace

const StepKernels* stepKernels8() { return &kKernels; }
