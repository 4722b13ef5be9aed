// The step runs once per frame for the whole run: it must not touch the heap.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/TestSupport.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// These replacements pair malloc with free. Once GCC inlines them into their
// callers (as it does in the sanitizer build) it takes the pair for a
// mismatched new and free, and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The library's other plain forms: replaced too, so that every block a
// replaced delete frees came from malloc (the sanitizer build checks that).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// With the energy ledger counting too (the playground's and a trace's).
TEST(Step, AllocatesNothing) {
    for (const bool ledger : {false, true})
        for (const SceneVariant* v : {&kJellonaVariant, &kMeshVariant}) {
            const std::string file = std::string(WOBBLE_SOURCE_DIR "/") +
                                     (v == &kJellonaVariant ? "assets/balloon.mesh" : "assets/meshes/mesh6.txt");
            auto scene = sceneFromFile(file, *v);
            scene->setEnergyLedger(ledger);
            for (int i = 0; i < 20; ++i) scene->addBall();
            allocations = 0;
            counting = true;
            for (int i = 0; i < 2000; ++i) scene->step();  // balls land, roll and leave
            counting = false;
            EXPECT_EQ(allocations.load(), 0) << v->name << (ledger ? ", with the ledger" : "");
        }
}

}  // namespace
