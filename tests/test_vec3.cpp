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
    EXPECT_EQ(Vec3(1e11f, 0, 0).length(), 0.0f);
    EXPECT_FLOAT_EQ(Vec3(3, 4, 0).length(), 5.0f);
    EXPECT_FLOAT_EQ(Vec3(1, 2, 3).distanceTo(Vec3(4, 6, 3)), 5.0f);
    EXPECT_FLOAT_EQ(Vec3(1, 2, 3).distanceSquared(Vec3(4, 6, 3)), 25.0f);
}

TEST(Vec3, CrossIsSafeWhenTheResultIsAnArgument) {
    Vec3 a(1, 0, 0), b(0, 1, 0), r;
    r.setCross(a, b);
    expectVec(r, 0, 0, 1);
    a.setCross(a, b);
    expectVec(a, 0, 0, 1);
    Vec3 c(0, 1, 0), d(1, 0, 0);
    d.setCross(c, d);
    expectVec(d, 0, 0, -1);
}

TEST(Vec3, ReflectAndScaleTangential) {
    Vec3 v(0, -2, 0);
    v.reflect(Vec3(0, 5, 0), 0.5f);
    expectVec(v, 0, 1, 0);
    Vec3 away(0, 2, 0);
    away.reflect(Vec3(0, 5, 0), 0.5f);
    expectVec(away, 0, 2, 0);
    Vec3 t(3, -2, 0);
    t.scaleTangential(Vec3(0, 1, 0), 0.5f);
    expectVec(t, 1.5f, -2, 0);
}

TEST(Vec3, LerpClampsAndMinMaxAreComponentWise) {
    const Vec3 a(1, 2, 3), b(5, 6, 7);
    Vec3 r;
    r.setLerp(a, b, 1.7f);
    expectVec(r, 5, 6, 7);
    r.setLerp(a, b, -3.0f);
    expectVec(r, 1, 2, 3);
    r.setLerp(a, b, 0.25f);
    expectVec(r, 2, 3, 4);
    Vec3 m(1, 5, 3);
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
    expectVec(v, 4, 2, 8);
    EXPECT_FLOAT_EQ(v.dot(Vec3(1, 1, 1)), 14.0f);
    EXPECT_FLOAT_EQ(v.lengthSquared(), 84.0f);
    Vec3 s, d;
    s.setSum(Vec3(1, 2, 3), Vec3(4, 5, 6));
    d.setDifference(Vec3(1, 2, 3), Vec3(4, 5, 6));
    expectVec(s, 5, 7, 9);
    expectVec(d, -3, -3, -3);
    Vec3 c;
    EXPECT_EQ(&c.copy(s), &c);
    expectVec(c, 5, 7, 9);
    s.set(1, 1, 1);
    s.clear();
    expectVec(s, 0, 0, 0);
}

TEST(Vec3, PrintFormat) {
    const Console c = captureConsole([] {
        Vec3(1, -2.5f, 0.125f).print();
        std::fflush(stdout);
    });
    EXPECT_EQ(c.out, " 1.000 -2.500  0.125\n\n");
}

TEST(AlignToAxes, MovesFourPointsIntoTheCanonicalFrame) {
    Vec3 p0(1, 1, 1), p1(1, 3, 1), p2(0, 1, 1), p3(1, 1, 2);
    alignToAxes(p0, p1, p2, p3);
    expectVec(p0, 0, 0, 0);
    expectVec(p1, 2, 0, 0);
    expectVec(p2, 0, 1, 0);
    expectVec(p3, 0, 0, 1);
}

TEST(AlignToAxes, PreservesDistancesAndHandlesPointsOnTheAxis) {
    Vec3 p0(0.5f, -1, 2), p1(3, 1, 0), p2(-1, 2, 1), p3(2, 2, 2);
    const float d01 = p0.distanceTo(p1), d23 = p2.distanceTo(p3), d13 = p1.distanceTo(p3);
    alignToAxes(p0, p1, p2, p3);
    EXPECT_NEAR(p1.length(), d01, 1e-5f);
    EXPECT_NEAR(p1.y, 0, 1e-5f);
    EXPECT_NEAR(p1.z, 0, 1e-5f);
    EXPECT_NEAR(p2.z, 0, 1e-5f);
    EXPECT_GE(p2.y, 0.0f);
    EXPECT_NEAR(p2.distanceTo(p3), d23, 1e-5f);
    EXPECT_NEAR(p1.distanceTo(p3), d13, 1e-5f);

    // Already canonical: every rotation is the identity.
    Vec3 a(0, 0, 0), b(2, 0, 0), c(0, 3, 0), d(1, 1, 1);
    alignToAxes(a, b, c, d);
    expectVec(b, 2, 0, 0);
    expectVec(c, 0, 3, 0);
    expectVec(d, 1, 1, 1);
}

}  // namespace
