// The playground on the renderer's stage, without GL: the scene filled
// into a frame, the node under a pixel, and what the pointer's drags and the
// wheel do to the held node and the camera.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <string>
#include <utility>
#include <vector>

#include "model/MeshGenerator.h"
#include "playground/Playground.h"
#include "render/ViewMath.h"
#include "stage/Stage.h"
#include "tests/TestSupport.h"

namespace {

using playground::Playground;

constexpr int kWidth = 1024, kHeight = 768;

Body asset(const std::string& name) {
    MeshParse mesh = loadMeshFile(std::string(WOBBLE_SOURCE_DIR) + "/assets/" + name);
    EXPECT_TRUE(mesh.body) << mesh.error;
    return mesh.body ? std::move(*mesh.body) : Body();
}

/// The balloon inflated, then held still: only the pointer moves things.
Playground inflatedBalloon() {
    Playground p(kJellonaVariant, asset("balloon.mesh"), "balloon.mesh");
    for (int i = 0; i < 150; ++i) p.stepOnce();
    p.setPaused(true);
    return p;
}

glm::vec3 toGlm(const Vec3& v) { return {v.x, v.y, v.z}; }

/// Where model point `at` is drawn, in pixels from the picture's top-left
/// corner (not rounded to a pixel).
glm::vec2 drawnAt(const render::View& view, const glm::vec3& at, int width = kWidth, int height = kHeight) {
    const glm::vec4 clip = render::projectionMatrix(view) * render::modelViewMatrix(view) * glm::vec4(at, 1.0f);
    return {(clip.x / clip.w + 1.0f) / 2.0f * width, (1.0f - clip.y / clip.w) / 2.0f * height};
}

/// The pointer position over the point drawn at `drawn`: a pointer at
/// (x, y) stands for the pixel whose centre is (x + 0.5, y + 0.5).
glm::vec2 pointerOver(const glm::vec2& drawn) { return drawn - glm::vec2(0.5f); }

/// The free node nearest the eye: nothing of the body hides it.
int nearestToTheEye(const Playground& p) {
    const glm::vec3 eye = stage::viewOf(p).eye / render::kSceneScale;
    const World& world = p.world();
    int best = -1;
    for (int i = 0; i < world.nodeCount(); ++i) {
        if (world.nodes()[i].fixed) continue;
        if (best < 0 || glm::distance(toGlm(world.nodes()[i].position), eye) <
                            glm::distance(toGlm(world.nodes()[best].position), eye))
            best = i;
    }
    return best;
}

/// The eye's height above the floor, model units.
float eyeHeight(const Playground& p) { return stage::viewOf(p).eye.y / render::kSceneScale; }

TEST(Stage, FillsTheFrameFromTheSceneAndItsBody) {
    Playground p(kJellonaVariant, asset("balloon.mesh"), "balloon.mesh");
    p.key('g');
    stage::Stage stage;
    const render::Frame* f = &stage.fill(p);
    const World& world = p.world();
    ASSERT_EQ(f->body.positions.count, std::size_t(world.nodeCount()));
    EXPECT_EQ(f->body.positions.at(7), toGlm(world.nodes()[7].position));
    // A normal per node, of unit length, weighing the node's faces by their
    // area: on the balloon's even triangles near the plain mean of the programs.
    ASSERT_EQ(f->body.normals.count, std::size_t(world.nodeCount()));
    for (int i : {0, 7, 100}) {
        EXPECT_NEAR(glm::length(f->body.normals.at(i)), 1.0f, 1e-5f);
        EXPECT_GT(glm::dot(f->body.normals.at(i), toGlm(world.nodes()[i].normal)), 0.99f);
    }
    ASSERT_EQ(f->body.triangles.count, world.body().faces.size());
    EXPECT_EQ(f->body.triangles.data[3 * 5 + 2], std::uint32_t(world.body().faces[5].c));
    EXPECT_EQ(f->body.springs.count, world.body().springs.size());
    ASSERT_EQ(f->balls.size(), 2u);
    EXPECT_EQ(f->balls[1].centre, toGlm(world.balls()[1].position));
    EXPECT_EQ(f->floor, render::Floor::Textured);
    EXPECT_TRUE(f->light.turnsWithScene);
    EXPECT_EQ(f->view.eye, stage::viewOf(p).eye);

    // The balls hidden, the springs shown: the frame says so.
    p.key('m');
    p.display().balls = false;
    f = &stage.fill(p);
    EXPECT_TRUE(f->balls.empty());
    EXPECT_TRUE(f->display.springs);

    // Another body and the heavy ball's scene: the node numbers of the new
    // body, not the ones kept from the last.
    const std::uint64_t before = f->body.shapeRevision;
    p.setVariant(kMeshVariant);
    std::string error;
    ASSERT_TRUE(p.setBody(asset("meshes/mesh6.txt"), "mesh6.txt", error)) << error;
    f = &stage.fill(p);
    EXPECT_NE(f->body.shapeRevision, before);
    ASSERT_EQ(f->body.triangles.count, p.world().body().faces.size());
    for (std::size_t i = 0; i < 3 * f->body.triangles.count; ++i)
        ASSERT_LT(f->body.triangles.data[i], std::uint32_t(p.world().nodeCount())) << i;
    EXPECT_EQ(f->body.triangles.data[3 * 5 + 2], std::uint32_t(p.world().body().faces[5].c));
    ASSERT_EQ(f->balls.size(), 1u);
    EXPECT_EQ(f->balls[0].radius, p.world().ballRadius());
    EXPECT_EQ(f->floor, render::Floor::Black);
    EXPECT_FALSE(f->light.turnsWithScene);
}

TEST(Stage, ThePixelWhereANodeIsDrawnPicksThatNode) {
    Playground p = inflatedBalloon();
    stage::Stage stage;
    stage.fill(p);
    const int node = nearestToTheEye(p);
    const glm::vec2 at = pointerOver(drawnAt(stage.frame().view, toGlm(p.world().nodes()[node].position)));
    EXPECT_EQ(stage.nodeUnder(at.x, at.y, kWidth, kHeight), node);
    // The sky above the body: no node.
    EXPECT_EQ(stage.nodeUnder(5.0, 5.0, kWidth, kHeight), -1);
}

TEST(Pointer, ALeftPressOnTheBodyHoldsTheNodeAndDragsItInThePlaneFacingTheCamera) {
    Playground p = inflatedBalloon();
    stage::Stage stage;
    stage::Pointer pointer;
    stage.fill(p);
    const int node = nearestToTheEye(p);
    const glm::vec3 start = toGlm(p.world().nodes()[node].position);
    const glm::vec2 at = pointerOver(drawnAt(stage.frame().view, start));
    pointer.placeAt(at.x, at.y);
    pointer.pressLeft(stage, p, kWidth, kHeight);
    ASSERT_EQ(pointer.drag(), stage::Drag::Hold);
    ASSERT_EQ(p.grabbed(), node);
    const render::View view = stage.frame().view;
    const glm::vec3 towardsEye = glm::normalize(view.eye - view.lookAt);

    for (const glm::vec2 by : {glm::vec2(60.0f, -25.0f), glm::vec2(-140.0f, 90.0f)}) {
        pointer.moveTo(at.x + by.x, at.y + by.y, stage, p, kWidth, kHeight);
        const glm::vec3 target = toGlm(p.grabTarget());
        // Under the pointer, at the node's depth: neither nearer nor farther.
        const glm::vec2 drawn = drawnAt(view, target);
        EXPECT_NEAR(drawn.x, at.x + 0.5f + by.x, 0.01f);
        EXPECT_NEAR(drawn.y, at.y + 0.5f + by.y, 0.01f);
        EXPECT_NEAR(glm::dot(target - start, towardsEye), 0.0f, 1e-4f);
    }
    EXPECT_EQ(stage::viewOf(p).eye, view.eye) << "the camera moved while a node was held";
    pointer.release(p);
    EXPECT_EQ(pointer.drag(), stage::Drag::None);
    EXPECT_EQ(p.grabbed(), -1);
}

/// A tetrahedron standing on one corner, which is pinned to the floor in
/// front of the others, where the camera sees it.
Body onACorner() {
    BodyMesh m;
    m.gas = 1.0f;
    m.nodes = {{0, 0, 1.5}, {-1, 2, 0}, {1, 2, 0}, {0, 2.5, -1}};
    m.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    return bodyFromText(writeMeshText(m));
}

TEST(Pointer, ALeftPressBesideTheBodyOrOnAPinnedNodeOrbits) {
    Playground balloon = inflatedBalloon();
    Playground corner(kJellonaVariant, onACorner(), "corner.mesh");
    // On the front face, next to the pinned corner.
    int pinned = -1;
    for (int i = 0; i < corner.world().nodeCount(); ++i)
        if (corner.world().nodes()[i].fixed) pinned = i;
    ASSERT_GE(pinned, 0);
    const glm::vec3 nearPinned = toGlm(corner.world().nodes()[pinned].position) + glm::vec3(0.0f, 0.13f, -0.1f);

    for (Playground* p : {&balloon, &corner}) {
        stage::Stage stage;
        stage.fill(*p);
        const glm::vec2 press =
            p == &balloon ? glm::vec2(5.0f, 5.0f) : pointerOver(drawnAt(stage.frame().view, nearPinned));
        ASSERT_EQ(stage.nodeUnder(press.x, press.y, kWidth, kHeight), p == &balloon ? -1 : pinned);
        const Camera before = p->camera();
        stage::Pointer pointer;
        pointer.placeAt(press.x, press.y);
        pointer.pressLeft(stage, *p, kWidth, kHeight);
        EXPECT_EQ(pointer.drag(), stage::Drag::Orbit);
        EXPECT_EQ(p->grabbed(), -1);
        // Each pixel to the right turns the eye 0.01 radians towards -x;
        // each pixel down raises it by one camera unit.
        pointer.moveTo(press.x + 40.0, press.y + 30.0, stage, *p, kWidth, kHeight);
        pointer.moveTo(press.x + 30.0, press.y + 30.0, stage, *p, kWidth, kHeight);
        EXPECT_NEAR(p->camera().angle, before.angle - 0.3f, 1e-6f);
        EXPECT_NEAR(p->camera().height, before.height + 30.0f, 1e-4f);
        EXPECT_EQ(p->camera().distance, before.distance);
        pointer.release(*p);
    }
}

// A right drag takes the scene along: the point at the middle of the
// picture (the look-at point) stays under the pointer, in a window of the
// start window's shape and in windows that stretch the view.
TEST(Pointer, ARightDragPansWithThePointer) {
    Playground p = inflatedBalloon();
    stage::Stage stage;
    const glm::vec3 middle = stage::kLookAt / render::kSceneScale;
    for (const auto& [width, height] : {std::pair(1024, 768), std::pair(800, 800), std::pair(1280, 720)})
        for (const glm::vec2 by : {glm::vec2(120.0f, 0.0f), glm::vec2(0.0f, -80.0f), glm::vec2(-50.0f, 35.0f)}) {
            p.key('c');
            stage::Pointer pointer;
            pointer.placeAt(width / 2.0, height / 2.0);
            pointer.pressRight();
            ASSERT_EQ(pointer.drag(), stage::Drag::Pan);
            pointer.moveTo(width / 2.0 + by.x, height / 2.0 + by.y, stage, p, width, height);
            const glm::vec2 drawn = drawnAt(stage::viewOf(p), middle, width, height);
            const std::string where = std::to_string(width) + "x" + std::to_string(height) + " by " +
                                      std::to_string(by.x) + ", " + std::to_string(by.y);
            EXPECT_NEAR(drawn.x, width / 2.0f + by.x, 0.05f) << where;
            EXPECT_NEAR(drawn.y, height / 2.0f + by.y, 0.05f) << where;
            EXPECT_EQ(p.camera().angle, 0.0f);
            EXPECT_EQ(p.grabbed(), -1);
            pointer.release(p);
        }
}

TEST(Stage, ZoomStaysBetweenTheNearestAndTheFarthestDistance) {
    Playground p = inflatedBalloon();
    const float start = p.camera().distance;
    stage::zoomBy(p, 1.0);  // one notch nearer
    EXPECT_NEAR(p.camera().distance, start / 1.1f, 1e-3f);
    stage::zoomBy(p, -2.0);
    EXPECT_NEAR(p.camera().distance, start * 1.1f, 1e-3f);
    float nearest = p.camera().distance, farthest = nearest;
    for (const auto& [notches, times] : {std::pair(3.0, 40), std::pair(-1.0, 100), std::pair(-50.0, 3)})
        for (int i = 0; i < times; ++i) {
            stage::zoomBy(p, notches);
            nearest = std::min(nearest, p.camera().distance);
            farthest = std::max(farthest, p.camera().distance);
        }
    EXPECT_EQ(nearest, 60.0f);
    EXPECT_EQ(farthest, 3000.0f);
    EXPECT_EQ(p.camera().distance, 3000.0f);
}

// Whatever moves the camera (an orbit, a pan, the wheel or the camera
// keys, after which the shells keep the camera in bounds), the eye stays
// above the floor.
TEST(Stage, TheEyeNeverGoesBelowTheFloor) {
    Playground p = inflatedBalloon();
    stage::Stage stage;
    const struct {
        const char* what;
        std::function<void()> move;
    } moves[] = {
        {"an orbit dragged far up",
         [&] {
             stage::Pointer pointer;
             pointer.placeAt(5.0, 700.0);
             pointer.pressLeft(stage, p, kWidth, kHeight);
             ASSERT_EQ(pointer.drag(), stage::Drag::Orbit);
             for (int y = 700; y >= -3000; y -= 100) pointer.moveTo(5.0, y, stage, p, kWidth, kHeight);
             pointer.release(p);
         }},
        {"a pan dragged far up",
         [&] {
             stage::Pointer pointer;
             pointer.placeAt(500.0, 700.0);
             pointer.pressRight();
             for (int y = 700; y >= -5000; y -= 100) pointer.moveTo(500.0, y, stage, p, kWidth, kHeight);
             pointer.release(p);
         }},
        {"the wheel, nearest",
         [&] {
             for (int i = 0; i < 50; ++i) stage::zoomBy(p, 1.0);
         }},
        {"the lower key, many times",
         [&] {
             for (int i = 0; i < 100; ++i) {
                 p.key('h');
                 stage::keepCameraInBounds(p);
             }
         }},
    };
    for (const auto& m : moves) {
        p.key('c');
        m.move();
        EXPECT_GT(eyeHeight(p), 0.0f) << m.what;
        EXPECT_GE(stage::viewOf(p).eye.y, 2.0f) << m.what;
    }
}

// A picture narrower than the programs' 4:3 (the window beside the panel)
// shows the whole width of the 4:3 frame: a point at its left or right edge
// stays at the picture's edge, with more seen above and below; a wider
// picture keeps the 40 degrees up and down.
TEST(Stage, ANarrowPictureShowsTheWholeWidthOfTheFrame) {
    Camera camera;
    const Vec3 noPan{0.0f, 0.0f, 0.0f};
    const render::View frame = stage::viewOf(camera, noPan);
    // Where the 4:3 frame's right edge is, at the look-at point's depth.
    const glm::vec4 edgeInEye = [&] {
        const glm::mat4 toClip = render::projectionMatrix(frame);
        const glm::vec4 centre = render::cameraMatrix(frame) * glm::vec4(stage::kLookAt, 1.0f);
        // x / w = 1 at the edge: x = w / P[0][0], with w = -z.
        return glm::vec4(-centre.z / toClip[0][0], centre.y, centre.z, 1.0f);
    }();
    for (const float aspect : {render::kProjectionAspect, 1.0f, 684.0f / 768.0f, 0.5f, 16.0f / 9.0f}) {
        SCOPED_TRACE(aspect);
        const render::View view = stage::viewOf(camera, noPan, aspect);
        const glm::vec4 clip = render::projectionMatrix(view) * edgeInEye;
        if (aspect <= render::kProjectionAspect) {
            EXPECT_NEAR(clip.x / clip.w, 1.0f, 1e-5f) << "the frame's edge is the picture's edge";
            EXPECT_GE(view.fieldOfViewDegrees, frame.fieldOfViewDegrees);
        } else {
            EXPECT_LT(clip.x / clip.w, 1.0f);
            EXPECT_EQ(view.fieldOfViewDegrees, frame.fieldOfViewDegrees);
        }
    }
}

}  // namespace
