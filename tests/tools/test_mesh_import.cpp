// The steps of `wobble mesh import` on small surfaces built in the test,
// each chosen to show one fault or one fix.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "model/import/ClosedSurface.h"
#include "model/import/GasSearch.h"
#include "model/import/ModelReader.h"
#include "model/import/PinnedBase.h"
#include "model/import/Remesh.h"
#include "model/import/Upright.h"
#include "sim/Node.h"

namespace {

using P3 = std::array<double, 3>;

/// A tetrahedron with its corners counter-clockwise seen from outside
/// (volume 1/6), moved by `offset` and scaled by `size`.
TriangleSoup tetra(P3 offset = {0, 0, 0}, double size = 1.0) {
    TriangleSoup s;
    for (const P3& p : {P3{0, 0, 0}, P3{1, 0, 0}, P3{0, 1, 0}, P3{0, 0, 1}})
        s.points.push_back({offset[0] + size * p[0], offset[1] + size * p[1], offset[2] + size * p[2]});
    s.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    return s;
}

/// Puts two soups into one, the second's points numbered after the first's.
TriangleSoup join(TriangleSoup a, const TriangleSoup& b) {
    const int base = static_cast<int>(a.points.size());
    a.points.insert(a.points.end(), b.points.begin(), b.points.end());
    for (auto f : b.faces) a.faces.push_back({f[0] + base, f[1] + base, f[2] + base});
    return a;
}

/// An axis-aligned box from `lo` to `hi`, counter-clockwise from outside.
TriangleSoup box(P3 lo, P3 hi) {
    TriangleSoup s;
    for (int i = 0; i < 8; ++i)
        s.points.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
    s.faces = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
               {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    return s;
}

/// A sphere of `stacks` bands and `slices` segments around the y axis,
/// standing on its south pole.
TriangleSoup uvSphere(double radius, int stacks, int slices) {
    TriangleSoup s;
    const double pi = std::acos(-1.0);
    s.points.push_back({0, 2 * radius, 0});  // north pole
    for (int i = 1; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            const double t = pi * i / stacks, p = 2 * pi * j / slices;
            s.points.push_back({radius * std::sin(t) * std::cos(p), radius + radius * std::cos(t),
                                radius * std::sin(t) * std::sin(p)});
        }
    const int south = static_cast<int>(s.points.size());
    s.points.push_back({0, 0, 0});
    auto ring = [&](int i, int j) { return 1 + (i - 1) * slices + (j % slices); };
    for (int j = 0; j < slices; ++j) {
        s.faces.push_back({0, ring(1, j + 1), ring(1, j)});
        s.faces.push_back({south, ring(stacks - 1, j), ring(stacks - 1, j + 1)});
        for (int i = 1; i + 1 < stacks; ++i) {
            s.faces.push_back({ring(i, j), ring(i, j + 1), ring(i + 1, j + 1)});
            s.faces.push_back({ring(i, j), ring(i + 1, j + 1), ring(i + 1, j)});
        }
    }
    return s;
}

/// Every corner of every triangle as a point of its own, as STL files hold them.
TriangleSoup unwelded(const TriangleSoup& s) {
    TriangleSoup out;
    for (const auto& f : s.faces) {
        const int base = static_cast<int>(out.points.size());
        for (int c : f) out.points.push_back(s.points[c]);
        out.faces.push_back({base, base + 1, base + 2});
    }
    return out;
}

/// Whether every edge is used once in each direction.
bool consistentlyClosed(const TriangleSoup& s) {
    std::set<std::pair<int, int>> directed;
    for (const auto& f : s.faces)
        for (int k = 0; k < 3; ++k)
            if (!directed.insert({f[k], f[(k + 1) % 3]}).second) return false;
    for (const auto& [a, b] : directed)
        if (!directed.count({b, a})) return false;
    return true;
}

}  // namespace

TEST(MeshImport, WeldingJoinsCornersAndDropsRepeatedAndEmptyTriangles) {
    TriangleSoup s = unwelded(box({0, 0, 0}, {2, 2, 2}));
    ASSERT_EQ(s.points.size(), 36u);
    s.faces.push_back(s.faces[3]);                                     // listed twice
    s.faces.push_back({s.faces[5][1], s.faces[5][2], s.faces[5][0]});  // again, rotated
    s.points.push_back({1e-9, 0, 0});  // at the same place as corner (0, 0, 0), within the tolerance
    s.faces.push_back({0, static_cast<int>(s.points.size()) - 1, 1});  // loses a corner
    const WeldResult r = weldPoints(s, 1e-6);
    EXPECT_EQ(s.points.size(), 8u);
    EXPECT_EQ(s.faces.size(), 12u);
    EXPECT_EQ(r.droppedDuplicates, 2);
    EXPECT_EQ(r.droppedDegenerate, 1);
    EXPECT_TRUE(consistentlyClosed(s));
    EXPECT_NEAR(enclosedVolume(s), 8.0, 1e-9);
}

TEST(MeshImport, WeldingGivesOneOrderWhateverTheFileOrder) {
    // Model writers list the same triangles in varying order (OpenSCAD does
    // from run to run); the welded surface, and so the body, must not change.
    const TriangleSoup sphere = unwelded(uvSphere(1.0, 8, 12));
    TriangleSoup reversed = sphere, shuffled = sphere;
    std::reverse(reversed.faces.begin(), reversed.faces.end());
    for (std::size_t i = 0; i < shuffled.faces.size(); ++i) {
        const std::size_t j = (i * 7919) % shuffled.faces.size();
        std::swap(shuffled.faces[i], shuffled.faces[j]);
        // A face may start at any corner; its orientation stays.
        std::rotate(shuffled.faces[i].begin(), shuffled.faces[i].begin() + i % 3, shuffled.faces[i].end());
    }
    TriangleSoup a = sphere;
    weldPoints(a, 1e-6);
    for (TriangleSoup* other : {&reversed, &shuffled}) {
        weldPoints(*other, 1e-6);
        EXPECT_EQ(other->points, a.points);
        EXPECT_EQ(other->faces, a.faces);
    }
    EXPECT_TRUE(consistentlyClosed(a));
}

TEST(MeshImport, PointsFartherApartThanTheToleranceStaySeparate) {
    TriangleSoup s = tetra();
    s.points.push_back({1e-3, 0, 0});
    s.faces.push_back({4, 1, 2});
    weldPoints(s, 1e-6);
    EXPECT_EQ(s.points.size(), 5u);
}

struct RefusalCase {
    const char* name;
    TriangleSoup soup;
    const char* expected;  ///< part of the message
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NameTheFaultAndWhereItIs) {
    TriangleSoup s = GetParam().soup;
    const BodyCheck c = makeClosedBody(s, false);
    EXPECT_FALSE(c.ok);
    EXPECT_NE(c.problem.find(GetParam().expected), std::string::npos) << c.problem;
}

INSTANTIATE_TEST_SUITE_P(
    MeshImport, Refusals,
    testing::Values(
        // One triangle missing: its three edges have one triangle each.
        RefusalCase{"hole",
                    [] {
                        auto s = tetra();
                        s.faces.pop_back();
                        return s;
                    }(),
                    "not closed: 3 edges belong to only one triangle (a hole or an open rim), for example near the "
                    "point ("},
        // Two tetrahedra hinged on one edge: four triangles meet there.
        RefusalCase{
            "hinge",
            [] {
                auto s = tetra();
                s.points.push_back({1, 1, -1});
                s.points.push_back({0.2, 0.9, -1});
                // A second tetrahedron on the edge 1-2 of the first.
                for (const std::array<int, 3>& f : {std::array<int, 3>{1, 2, 4}, {1, 4, 5}, {1, 5, 2}, {2, 5, 4}})
                    s.faces.push_back(f);
                return s;
            }(),
            "not manifold: 1 edge is shared by more than two triangles (up to 4)"},
        // Two tetrahedra touching at one corner.
        RefusalCase{"pinch",
                    [] {
                        // The second one's corner 3 is the first one's corner 0.
                        auto s = join(tetra(), tetra({-1, -1, -1}));
                        for (auto& f : s.faces)
                            for (int& c : f)
                                if (c == 7) c = 0;
                        return s;
                    }(),
                    "1 point joins parts of the surface that only touch there, for example the point (0, 0, 0)"},
        RefusalCase{"pieces", join(tetra(), tetra({5, 0, 0}, 2.0)),
                    "the model has 2 separate pieces (volumes 1.333, 0.1667)"},
        // The same triangle both ways round: closed, but nothing inside.
        RefusalCase{"flat",
                    [] {
                        TriangleSoup s;
                        s.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
                        s.faces = {{0, 1, 2}, {0, 2, 1}};
                        return s;
                    }(),
                    "encloses no volume"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(MeshImport, TheLargestPieceCanBeKept) {
    TriangleSoup s = join(tetra(), tetra({5, 0, 0}, 2.0));
    const BodyCheck c = makeClosedBody(s, true);
    ASSERT_TRUE(c.ok) << c.problem;
    EXPECT_EQ(c.droppedPieces, 1);
    EXPECT_EQ(s.points.size(), 4u);
    EXPECT_NEAR(enclosedVolume(s), 8.0 / 6.0, 1e-9);
}

TEST(MeshImport, TrianglesAreTurnedToAgreeAndToFaceOutwards) {
    // A box with two triangles listed the wrong way round, and the whole box
    // inside out: every triangle ends up counter-clockwise from outside.
    for (bool insideOut : {false, true}) {
        TriangleSoup s = box({0, 0, 0}, {1, 2, 3});
        if (insideOut)
            for (auto& f : s.faces) std::swap(f[1], f[2]);
        std::swap(s.faces[4][0], s.faces[4][1]);
        std::swap(s.faces[9][0], s.faces[9][1]);
        const BodyCheck c = makeClosedBody(s, false);
        ASSERT_TRUE(c.ok) << c.problem;
        EXPECT_TRUE(consistentlyClosed(s));
        EXPECT_NEAR(enclosedVolume(s), 6.0, 1e-9) << "inside out: " << insideOut;
    }
}

TEST(MeshImport, TurningUprightKeepsTheOrientation) {
    for (int axis = 0; axis < 3; ++axis)
        for (int sign : {1, -1}) {
            // The long side along the chosen axis.
            const double extent[3] = {axis == 0 ? 3.0 : 1.0, axis == 1 ? 3.0 : 1.0, axis == 2 ? 3.0 : 1.0};
            TriangleSoup s = box({0, 0, 0}, {extent[0], extent[1], extent[2]});
            turnUpright(s, axis, sign);
            double lo = 1e9, hi = -1e9;
            for (const auto& p : s.points) {
                lo = std::min(lo, p[1]);
                hi = std::max(hi, p[1]);
            }
            EXPECT_NEAR(hi - lo, 3.0, 1e-12) << "axis " << axis << " sign " << sign;
            EXPECT_NEAR(enclosedVolume(s), 3.0, 1e-9) << "axis " << axis << " sign " << sign;
        }
    // +z up: the point on the +z axis goes to +y.
    TriangleSoup s;
    s.points = {{0, 0, 1}};
    turnUpright(s, 2, 1);
    EXPECT_NEAR(s.points[0][1], 1.0, 1e-12);
}

TEST(MeshImport, PlacingScalesToTheHeightAndStandsOnTheFloor) {
    TriangleSoup tall = box({10, 10, 10}, {12, 20, 14});
    const Placement placed = placeOnFloor(tall, 3.0, 5.0);
    EXPECT_NEAR(placed.scale, 0.3, 1e-12);
    const Box b = boundsOf(tall.points);
    EXPECT_NEAR(b.lo[1], 0.0, 1e-12);
    EXPECT_NEAR(b.hi[1], 3.0, 1e-12);
    EXPECT_NEAR(b.lo[0] + b.hi[0], 0.0, 1e-12);
    EXPECT_NEAR(b.lo[2] + b.hi[2], 0.0, 1e-12);
    for (int k = 0; k < 3; ++k) {  // the box it tells is the box of the points
        EXPECT_NEAR(placed.box.lo[k], b.lo[k], 1e-12);
        EXPECT_NEAR(placed.box.hi[k], b.hi[k], 1e-12);
    }
    // A flat, wide model is held to the width limit instead.
    TriangleSoup wide = box({0, 0, 0}, {40, 2, 10});
    EXPECT_NEAR(placeOnFloor(wide, 3.0, 5.0).scale, 5.0 / 40.0, 1e-12);
}

TEST(MeshImport, RemeshingGivesEvenEdgesAndKeepsTheBodyClosed) {
    TriangleSoup s = box({-1.5, 0, -1.5}, {1.5, 3, 1.5});
    remeshSurface(s, 0.4);
    EXPECT_TRUE(consistentlyClosed(s));
    EXPECT_GT(s.points.size(), 150u);
    EXPECT_LT(s.points.size(), 600u);
    double longest = 0, total = 0;
    int edges = 0;
    for (const auto& f : s.faces)
        for (int k = 0; k < 3; ++k) {
            const auto& a = s.points[f[k]];
            const auto& b = s.points[f[(k + 1) % 3]];
            const double l = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                       (a[2] - b[2]) * (a[2] - b[2]));
            longest = std::max(longest, l);
            total += l;
            ++edges;
        }
    EXPECT_LE(longest, 0.4 * 4.0 / 3.0 + 1e-9);
    EXPECT_NEAR(total / edges, 0.4, 0.08);
    // Smoothing rounds the corners a little, no more.
    EXPECT_NEAR(enclosedVolume(s), 27.0, 27.0 * 0.1);
}

TEST(MeshImport, TheBaseIsFlatPinnedAndWide) {
    // A ball on the floor touches it in one point; the base is cut flat
    // under it until it is about 40% as wide as the ball: rings 11 (at
    // height 0.05, which the simulation pins anyway) and 10 (at 0.2).
    TriangleSoup s = uvSphere(1.5, 12, 24);
    ASSERT_TRUE(makeClosedBody(s, false).ok);
    const BaseInfo base = flattenBase(s);
    EXPECT_EQ(base.pinnedNodes, 1 + 24 + 24);
    EXPECT_NEAR(base.cutHeight, 1.5 * (1 - std::cos(std::acos(-1.0) / 6)), 1e-9);
    EXPECT_NEAR(base.width, 1.5, 0.01);
    EXPECT_NEAR(base.depth, 1.5, 0.05);
    int onFloor = 0;
    for (const auto& p : s.points) {
        if (p[1] == 0.0) ++onFloor;
        EXPECT_FALSE(p[1] > 0.0 && p[1] < physics::kPinHeight + 0.001)
            << "a node just above the floor would be pinned where it is";
    }
    EXPECT_EQ(onFloor, base.pinnedNodes);
    EXPECT_TRUE(consistentlyClosed(s));
    EXPECT_GT(enclosedVolume(s), 0.0);
}

TEST(MeshImport, TheGasFoundKeepsTheBalloonAtItsBuiltVolume) {
    const BodyMesh balloon = makeBalloon(2);
    const GasChoice g = chooseGas(balloon, 0.0f);
    ASSERT_TRUE(g.ok) << g.problem;
    EXPECT_TRUE(g.ballTest);
    EXPECT_NEAR(g.settledVolume / g.builtVolume, 1.0, 0.02);
    // The shipped balloon's hand-tuned value lies close by.
    EXPECT_GT(g.gas, 6.0f);
    EXPECT_LT(g.gas, 10.0f);
}

TEST(MeshImport, ABodyTooLightForLandingBallsIsRefused) {
    // Half the balloon's size, its nodes a quarter of the mass: the balls
    // throw them about until the numbers are no longer finite.
    const GasChoice g = chooseGas(makeBalloon(2, 0.5), 0.0f);
    EXPECT_FALSE(g.ok);
    EXPECT_NE(g.problem.find("when balls land on it: its nodes are too light"), std::string::npos) << g.problem;
}
