/*
 * Tests for Vec3 and safeSqrt. safeSqrt gives 0 for negative, infinite and too-large input, so any
 * length or normalize built on it treats such vectors as zero length, and normalize then falls
 * back to pointing down. Other tests check component-wise min and max, the in-place arithmetic,
 * and the exact text print writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/Vec3.h"
#include "tests/TestSupport.h"

namespace {

void expectVec(const Vec3& v, float x, float y, float z, float tol = 1e-6f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST(SafeSqrt, GuardsNegativeHugeAndNonFiniteInput) {
    struct Case {
        float in, out;
    } cases[] = {{-4.0f, 0.0f},
                 {4.0f, 2.0f},
                 {0.0f, 0.0f},
                 {1e21f, 0.0f},
                 {1e20f, 0.0f},
                 {std::numeric_limits<float>::infinity(), 0.0f},
                 {1e19f, std::sqrt(1e19f)}};
    // Exact equality: below the cutoff the result must match std::sqrt bit for bit.
    for (const Case& c : cases) EXPECT_EQ(safeSqrt(c.in), c.out) << "safeSqrt(" << c.in << ")";
    // The float nearest to 1e20 lies just above it and is compared in double.
    EXPECT_GT(static_cast<double>(1e20f), 1e20);
}

TEST(Vec3, NormalizeTable) {
    struct Case {
        Vec3 in, out;
    } cases[] = {
        {{0, 0, 0}, {0, -1, 0}},       // degenerate direction points down
        {{3, 0, 4}, {0.6f, 0, 0.8f}},  //
        {{1e11f, 0, 0}, {0, -1, 0}},   // squared length above 1e20 reads as zero
        {{0, -7, 0}, {0, -1, 0}},
    };
    for (Case& c : cases) {
        c.in.normalize();
        expectVec(c.in, c.out.x, c.out.y, c.out.z);
    }
}

TEST(Vec3, LengthsGoThroughSafeSqrt) {
    // 1e11 squared is 1e22, past safeSqrt's limit, so the length reads 0 rather than 1e11.
    EXPECT_EQ(Vec3(1e11f, 0, 0).length(), 0.0f);
    EXPECT_FLOAT_EQ(Vec3(3, 4, 0).length(), 5.0f);
    EXPECT_FLOAT_EQ(Vec3(1, 2, 3).distanceTo(Vec3(4, 6, 3)), 5.0f);
    EXPECT_FLOAT_EQ(Vec3(1, 2, 3).distanceSquared(Vec3(4, 6, 3)), 25.0f);
}

TEST(Vec3, MinMaxAreComponentWise) {
    Vec3 m(1, 5, 3);
    // (1,5,3) against (2,4,3) keeps (1,4,3); setMax with (0,9,-1) then gives (1,9,3).
    m.setMin(Vec3(2, 4, 3));
    expectVec(m, 1, 4, 3);
    m.setMax(Vec3(0, 9, -1));
    expectVec(m, 1, 9, 3);
}

TEST(Vec3, InPlaceArithmetic) {
    Vec3 v(1, 2, 3);
    v.add(Vec3(1, 1, 1));
    v.subtract(Vec3(0, 2, 0));
    v.scale(2.0f);
    // (1,2,3) plus (1,1,1) is (2,3,4), minus (0,2,0) is (2,1,4), doubled is (4,2,8); its dot with
    // ones is 14 and its squared length is 16+4+64=84.
    expectVec(v, 4, 2, 8);
    EXPECT_FLOAT_EQ(v.dot(Vec3(1, 1, 1)), 14.0f);
    EXPECT_FLOAT_EQ(v.lengthSquared(), 84.0f);
    Vec3 s(5, 7, 9), d;
    // The first argument minus the second: 1-4, 2-5, 3-6.
    d.setDifference(Vec3(1, 2, 3), Vec3(4, 5, 6));
    expectVec(d, -3, -3, -3);
    Vec3 c;
    // copy returns its own object, so calls can chain.
    EXPECT_EQ(&c.copy(s), &c);
    expectVec(c, 5, 7, 9);
    s.set(1, 1, 1);
    s.clear();
    expectVec(s, 0, 0, 0);
}

TEST(Vec3, PrintFormat) {
    const Console c = captureConsole([] {
        Vec3(1, -2.5f, 0.125f).print();
        // stdout is flushed inside the capture so the printed text is taken before capture ends.
        std::fflush(stdout);
    });
    // Three fields six wide with three decimals, one space apart, then a blank line.
    EXPECT_EQ(c.out, " 1.000 -2.500  0.125\n\n");
}

}  // namespace
