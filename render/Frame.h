#pragma once

/// What one picture of the scene shows, as plain data: no GL, no simulation
/// classes. The caller fills a Frame and hands it to Renderer::draw; the
/// picking functions take the same View and body arrays.

#include <cstddef>
#include <cstdint>
#include <glm/vec3.hpp>
#include <vector>

#include "model/Camera.h"
#include "model/Display.h"
#include "sim/ObstacleShape.h"

namespace render {

/// Read-only float triples (x y z), `stride` bytes from one to the next, so a
/// caller can point into an array of larger records without copying.
struct Vec3View {
    const float* data = nullptr;
    std::size_t count = 0;
    std::size_t stride = 3 * sizeof(float);

    /// The i-th triple as a vector.
    glm::vec3 at(std::size_t i) const {
        const float* p = reinterpret_cast<const float*>(reinterpret_cast<const char*>(data) + i * stride);
        return glm::vec3(p[0], p[1], p[2]);
    }
    /// Whether the triples lie back to back (they can be uploaded as they are).
    bool packed() const { return stride == 3 * sizeof(float); }
};

/// Read-only node numbers: `count` groups of three (triangles) or two (springs).
struct IndexView {
    const std::uint32_t* data = nullptr;
    std::size_t count = 0;
};

/// The soft body in model units (y up, floor at y = 0).
struct Body {
    Vec3View positions;  ///< one per node
    /// One unit normal per node, outward; read only for a smooth surface,
    /// which is drawn flat when there are fewer normals than nodes.
    Vec3View normals;
    /// Corners A B C, clockwise seen from outside: the outward normal is
    /// (A-B) x (C-A). Every node number must be below the node count.
    IndexView triangles;
    IndexView springs;  ///< the two nodes of each spring
    /// A colour per node (red, green, blue from 0 to 1) for the surface, or
    /// none: the body's own red.
    Vec3View colours;
    /// Change it whenever the triangles or springs change (a new body): the
    /// node numbers are uploaded to the GPU only then, positions every frame.
    std::uint64_t shapeRevision = 0;
};

/// A ball as drawn: a lit sphere.
struct Ball {
    glm::vec3 centre{0.0f};
    float radius = 1.0f;  ///< drawn radius, model units
    glm::vec3 colour{1.0f};
};

/// A falling ball of jellona: blue, drawn at 0.97 of the radius it collides with.
Ball fallingBall(const glm::vec3& centre, float radius);
/// The heavy ball of jellona_mesh: white, at its full radius.
Ball heavyBall(const glm::vec3& centre, float radius);

/// The floor under the body.
enum class Floor {
    Textured,  ///< 20 x 20 model units, the floor image repeated 3 x 5 times (jellona)
    Black,     ///< 200 x 200 model units, black and untextured (jellona_mesh)
};

/// The programs' camera (model/Camera.h): field of view 40 degrees,
/// clipping planes at 50 and 5000 camera units, 35 camera units per model unit.
constexpr float kFieldOfViewDegrees = static_cast<float>(kViewFieldOfView);
constexpr float kNearPlane = static_cast<float>(kViewNearPlane);
constexpr float kFarPlane = static_cast<float>(kViewFarPlane);
constexpr float kSceneScale = kViewSceneScale;
/// The projection's width over height in the programs: their start window
/// of 1024 x 768, whatever size the picture really has. A window of another
/// shape shows the scene stretched rather than showing more of it.
constexpr float kProjectionAspect = static_cast<float>(kViewWidth) / static_cast<float>(kViewHeight);

/// Where the scene is seen from. Eye, look-at point and up are in camera
/// units; the model is turned by `turn` (the trackball, column-major, a pure
/// rotation) and then scaled by `sceneScale` into camera units.
struct View {
    glm::vec3 eye{0.0f, 200.0f, 300.0f};
    glm::vec3 lookAt{float(kViewLookAt[0]), float(kViewLookAt[1]), float(kViewLookAt[2])};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    float turn[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float fieldOfViewDegrees = kFieldOfViewDegrees;
    /// Width over height of the picture; the programs keep their window's.
    float aspect = kProjectionAspect;
    float nearPlane = kNearPlane;
    float farPlane = kFarPlane;
    float sceneScale = kSceneScale;
};

/// The one directional light.
struct Light {
    /// Towards the light: from the left, above and the front.
    glm::vec3 direction{-10.0f, 5.0f, 10.0f};
    /// True: the direction is in the turned scene's axes, so the light turns
    /// with the scene (jellona places it after the camera). False: it is in
    /// the viewer's axes and stays put whatever the camera does (jellona_mesh).
    bool turnsWithScene = true;
};

/// A rigid shape the bodies meet (an obstacle), in model units: a box of
/// full extents `size`, a sphere of radius size.x, a capsule of radius
/// size.x about an axis size.y long along its own y, or a plane (its own
/// y = 0), turned by `tilt` degrees about x, then y, then z.
struct Solid {
    ObstacleShape kind = ObstacleShape::Box;
    glm::vec3 center{0.0f}, size{1.0f}, tilt{0.0f};
    glm::vec3 colour{0.55f, 0.55f, 0.6f};
};

/// A line drawn over the scene, unlit, in model units: the playground's
/// guides (from a held node to where the pointer pulls it).
struct Guide {
    glm::vec3 from{0.0f}, to{0.0f};
    glm::vec3 colour{1.0f};
};

/// A second run drawn over the body, translucent: a comparison's copy. It
/// has the body's triangles (drawn only when its node count is the body's),
/// its own node positions and normals, and its own balls.
struct Ghost {
    Vec3View positions;
    Vec3View normals;
    std::vector<Ball> balls;
};

/// Everything one picture needs.
struct Frame {
    Body body;
    std::vector<Ghost> ghosts;
    std::vector<Ball> balls;
    std::vector<Solid> solids;
    std::vector<Guide> guides;
    Floor floor = Floor::Textured;
    /// What of the body is shown; the balls and the skin's colours are
    /// drawn as the frame gives them.
    Display display;
    View view;
    Light light;
};

}  // namespace render
