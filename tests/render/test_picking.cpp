// Picking math, without GL: the ray under a pixel, the face it meets, the
// nearest corner, and the plane a grabbed node is dragged in.

#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "render/Picking.h"

namespace {

using render::FaceHit;
using render::Ray;
using render::View;

constexpr float kTolerance = 1e-4f;
const float kHalfFieldOfView = glm::radians(20.0f);

/// The programs' start camera: eye (0, 200, 300), looking at (0, 40, 0), in camera units.
View startView() { return View{}; }

/// The look-at point in model units.
glm::vec3 lookAtInModel(const View& v) { return v.lookAt / v.sceneScale; }

/// Distance from point p to the line of ray r.
float distanceToRay(const Ray& r, const glm::vec3& p) {
    const glm::vec3 d = p - r.origin;
    return glm::length(d - glm::dot(d, r.direction) * r.direction);
}

/// A picture size, for the cases that must not depend on it.
struct WindowSize {
    int width, height;
};

void PrintTo(const WindowSize& w, std::ostream* out) { *out << w.width << "x" << w.height; }

class AnyWindow : public ::testing::TestWithParam<WindowSize> {};

TEST_P(AnyWindow, CentrePixelRayPassesThroughTheLookAtPoint) {
    const View view = startView();
    const WindowSize w = GetParam();
    const Ray ray = pixelRay(view, w.width / 2.0f - 0.5f, w.height / 2.0f - 0.5f, w.width, w.height);
    EXPECT_LT(distanceToRay(ray, lookAtInModel(view)), kTolerance);
    EXPECT_NEAR(glm::length(ray.direction), 1.0f, kTolerance);
    // It starts on the near plane, 50 camera units from the eye.
    EXPECT_NEAR(glm::distance(ray.origin * view.sceneScale, view.eye), view.nearPlane, 1e-2f);
}

TEST_P(AnyWindow, EdgeRaysSpanFortyDegreesHighAndTheStartWindowsShapeAcross) {
    // The projection keeps the 1024 x 768 window's aspect ratio whatever the
    // picture's size: a window of another shape shows the scene stretched.
    View view = startView();
    view.eye = {0.0f, 40.0f, 300.0f};  // level with the look-at point: axes line up with the model's
    const WindowSize w = GetParam();
    const Ray top = pixelRay(view, w.width / 2.0f - 0.5f, -0.5f, w.width, w.height);
    const Ray right = pixelRay(view, w.width - 0.5f, w.height / 2.0f - 0.5f, w.width, w.height);
    EXPECT_NEAR(top.direction.y / -top.direction.z, std::tan(kHalfFieldOfView), kTolerance);
    EXPECT_NEAR(right.direction.x / -right.direction.z, std::tan(kHalfFieldOfView) * 1024.0f / 768.0f, kTolerance);
}

TEST_P(AnyWindow, DraggingOnePixelMovesTheGrabbedPointByTheViewsWidthOverThePictures) {
    View view = startView();
    const WindowSize w = GetParam();
    const glm::vec3 grabbed = lookAtInModel(view);
    const render::Plane plane = facingPlane(view, grabbed);
    glm::vec3 start, moved;
    const float cx = w.width / 2.0f - 0.5f, cy = w.height / 2.0f - 0.5f;
    ASSERT_TRUE(rayMeetsPlane(pixelRay(view, cx, cy, w.width, w.height), plane, start));
    ASSERT_TRUE(rayMeetsPlane(pixelRay(view, cx + 10.0f, cy, w.width, w.height), plane, moved));
    EXPECT_LT(glm::distance(start, grabbed), kTolerance);
    // The plane faces the eye, at the look-at distance from it.
    const float depth = glm::distance(view.eye, view.lookAt);
    EXPECT_LT(glm::distance(plane.normal, glm::normalize(view.eye - view.lookAt)), kTolerance);
    const float viewWidth = 2.0f * depth * std::tan(kHalfFieldOfView) * 1024.0f / 768.0f / view.sceneScale;
    EXPECT_NEAR(glm::distance(start, moved), 10.0f * viewWidth / w.width, kTolerance);
    EXPECT_NEAR(moved.x - start.x, glm::distance(start, moved), kTolerance);  // straight to the right
}

INSTANTIATE_TEST_SUITE_P(Picking, AnyWindow,
                         ::testing::Values(WindowSize{1024, 768}, WindowSize{640, 480}, WindowSize{800, 800},
                                           WindowSize{300, 700}));

TEST(Picking, TurnedSceneTurnsTheRayBackIntoModelSpace) {
    // A scene turned a quarter round the vertical: the viewer's forward
    // (-z) is now the model's +x, and the viewer's right the model's +z.
    View view = startView();
    view.eye = {0.0f, 40.0f, 300.0f};
    const glm::mat4 quarter = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    std::copy(glm::value_ptr(quarter), glm::value_ptr(quarter) + 16, view.turn);
    const Ray ray = pixelRay(view, 1023.5f, 383.5f, 1024, 768);
    const float across = std::tan(kHalfFieldOfView) * 1024.0f / 768.0f;
    EXPECT_LT(glm::distance(ray.direction, glm::normalize(glm::vec3(1.0f, 0.0f, across))), kTolerance)
        << ray.direction.x << " " << ray.direction.y << " " << ray.direction.z;
}

/// Two unit squares facing each other across z = 0: nodes 0-3 at z = +1,
/// nodes 4-7 at z = -1, two triangles each.
struct TwoSquares {
    std::vector<float> nodes = {-1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1, -1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1};
    std::vector<std::uint32_t> triangles = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6};
    render::Vec3View positions() const { return {nodes.data(), nodes.size() / 3}; }
    render::IndexView faces() const { return {triangles.data(), triangles.size() / 3}; }
};

/// A ray and what it must find.
struct HitCase {
    const char* name;
    glm::vec3 origin, direction;
    bool hit;
    std::size_t face;
    glm::vec3 point;
    std::uint32_t corner;
};

void PrintTo(const HitCase& c, std::ostream* out) { *out << c.name; }

class FacePicking : public ::testing::TestWithParam<HitCase> {};

TEST_P(FacePicking, FindsTheNearestFaceItsPointAndCorner) {
    const TwoSquares body;
    const HitCase& c = GetParam();
    const Ray ray{c.origin, glm::normalize(c.direction)};
    const FaceHit hit = pickFace(ray, body.positions(), body.faces());
    ASSERT_EQ(hit.hit, c.hit);
    if (!c.hit) return;
    EXPECT_EQ(hit.face, c.face);
    EXPECT_LT(glm::distance(hit.point, c.point), kTolerance);
    EXPECT_NEAR(hit.distance, glm::distance(c.origin, c.point), kTolerance);
    EXPECT_EQ(nearestCorner(body.positions(), body.faces(), hit.face, hit.point), c.corner);
}

INSTANTIATE_TEST_SUITE_P(
    Picking, FacePicking,
    ::testing::Values(
        HitCase{"FrontSquareFromThePlusZSide", {0.7f, -0.6f, 5.0f}, {0, 0, -1}, true, 0, {0.7f, -0.6f, 1.0f}, 1},
        HitCase{"SecondTriangleOfTheFrontSquare", {-0.5f, 0.6f, 5.0f}, {0, 0, -1}, true, 1, {-0.5f, 0.6f, 1.0f}, 3},
        HitCase{"BackSquareFromTheMinusZSide", {0.8f, 0.9f, -5.0f}, {0, 0, 1}, true, 3, {0.8f, 0.9f, -1.0f}, 6},
        HitCase{"FromBetweenTheSquaresTheOneAhead", {0.2f, -0.9f, 0.0f}, {0, 0, -1}, true, 2, {0.2f, -0.9f, -1.0f}, 5},
        HitCase{"SlantedThroughBoth", {-1.2f, 0.2f, 3.0f}, {0.5f, 0, -1}, true, 1, {-0.2f, 0.2f, 1.0f}, 3},
        HitCase{"PassingBeside", {1.5f, 0.0f, 5.0f}, {0, 0, -1}, false, 0, {}, 0},
        HitCase{"PointingAway", {0.0f, 0.0f, 5.0f}, {0, 0, 1}, false, 0, {}, 0},
        HitCase{"AlongThePlanes", {-5.0f, 0.0f, 1.0f}, {1, 0, 0}, false, 0, {}, 0}),
    [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

TEST(Picking, PixelRayPicksTheFaceDrawnUnderThatPixel) {
    // A square at the look-at point, facing the eye on the z axis: the
    // centre pixel's ray meets it in the middle, a pixel near the window's
    // corner misses it.
    View view = startView();
    view.eye = {0.0f, 40.0f, 300.0f};
    TwoSquares body;
    for (std::size_t i = 0; i < body.nodes.size(); i += 3) body.nodes[i + 1] += view.lookAt.y / view.sceneScale;
    const FaceHit centre = pickFace(pixelRay(view, 511.5f, 383.5f, 1024, 768), body.positions(), body.faces());
    ASSERT_TRUE(centre.hit);
    EXPECT_LT(centre.face, 2u);
    EXPECT_NEAR(centre.point.z, 1.0f, kTolerance);
    EXPECT_FALSE(pickFace(pixelRay(view, 5.0f, 5.0f, 1024, 768), body.positions(), body.faces()).hit);
}

TEST(Picking, RayParallelToThePlaneOrAwayFromItMeetsNothing) {
    const render::Plane plane{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    glm::vec3 where;
    EXPECT_FALSE(rayMeetsPlane(Ray{{0.0f, 0.0f, 5.0f}, {1.0f, 0.0f, 0.0f}}, plane, where));
    EXPECT_FALSE(rayMeetsPlane(Ray{{0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 1.0f}}, plane, where));
    ASSERT_TRUE(rayMeetsPlane(Ray{{1.0f, 2.0f, 5.0f}, {0.0f, 0.0f, -1.0f}}, plane, where));
    EXPECT_LT(glm::distance(where, glm::vec3(1.0f, 2.0f, 0.0f)), kTolerance);
}

}  // namespace
