/*
 * Builds the four-lane step loops from the shared include and chooses at run time which build the
 * steps use. The eight-lane build is used where the processor has AVX and the build supplies it;
 * otherwise the four-lane one is used. The choice is cached in an atomic pointer on first use and
 * can be overridden by name.
 */
#include "sim/StepKernels.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "sim/Node.h"
#include "sim/Physics.h"
#include "sim/Triangle.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The loops load and store some fields of a node or a face together.
static_assert(offsetof(Node, velocity) == offsetof(Node, position) + sizeof(Vec3), "position, then velocity");
static_assert(offsetof(Node, mass) == offsetof(Node, velocity) + sizeof(Vec3), "velocity, then mass");
static_assert(offsetof(Node, force) == offsetof(Node, normal) + sizeof(Vec3), "normal, then force");
static_assert(offsetof(Node, force) + sizeof(Vec3) <= sizeof(Node), "the force ends within the node");
static_assert(offsetof(Triangle, centroid) == offsetof(Triangle, normal) + sizeof(Vec3), "normal, then centroid");

namespace {
// The include defines kKernels for this lane count inside the anonymous namespace, so each
// translation unit gets its own.
#define WOBBLE_KERNEL_LANES 4
#define WOBBLE_KERNEL_NAME "4"
#include "sim/StepKernels.inc"
#undef WOBBLE_KERNEL_NAME
#undef WOBBLE_KERNEL_LANES
}  // namespace

const StepKernels kStepKernels4 = kKernels;

#if !defined(WOBBLE_HAVE_AVX_KERNELS)
// Without AVX kernels in the build, callers get null and fall back to the four-lane loops.
const StepKernels* stepKernels8() { return nullptr; }
#endif

namespace {

bool hasAvx() {
#if defined(WOBBLE_HAVE_AVX_KERNELS)
    // Also checks that the system saves the AVX registers.
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

const StepKernels* automatic() {
    const StepKernels* eight = hasAvx() ? stepKernels8() : nullptr;
    return eight ? eight : &kStepKernels4;
}

/// The build the steps use; any thread may ask, tests and benchmarks choose.
std::atomic<const StepKernels*> chosen{nullptr};

}  // namespace

const StepKernels& stepKernels() {
    // Relaxed ordering is enough: the pointers name constants, and two threads racing here both
    // store the same automatic choice.
    const StepKernels* k = chosen.load(std::memory_order_relaxed);
    if (!k) {
        k = automatic();
        chosen.store(k, std::memory_order_relaxed);
    }
    return *k;
}

bool selectStepKernels(const char* name) {
    if (std::strcmp(name, "auto") == 0) {
        chosen = automatic();
        return true;
    }
    if (std::strcmp(name, "4") == 0) {
        chosen = &kStepKernels4;
        return true;
    }
    if (std::strcmp(name, "8") == 0 && hasAvx() && stepKernels8()) {
        chosen = stepKernels8();
        return true;
    }
    return false;
}
