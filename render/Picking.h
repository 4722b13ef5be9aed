#pragma once

/// Picking with the mouse, without GL: the ray under a window pixel, the
/// face of the body it meets first and that face's nearest corner, and the
/// plane a grabbed node is dragged in. Everything is in model units.

#include <cstddef>
#include <cstdint>
#include <glm/vec3.hpp>

#include "render/Frame.h"

namespace render {

/// A half line: points origin + t * direction for t >= 0.
struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, -1.0f};  ///< unit length
};

/// The ray through the centre of window pixel (x, y) of a picture of
/// width x height pixels, x to the right and y down from the top-left
/// corner, as mouse positions come. It starts on the near clipping plane,
/// so nothing clipped away can be picked.
Ray pixelRay(const View& view, float x, float y, int width, int height);

/// Where a ray first meets the body's surface.
struct FaceHit {
    bool hit = false;
    std::size_t face = 0;  ///< triangle number
    glm::vec3 point{0.0f};
    float distance = 0.0f;  ///< along the ray, model units
};

/// The nearest triangle the ray meets, from either side.
FaceHit pickFace(const Ray& ray, const Vec3View& positions, const IndexView& triangles);
/// The corner of triangle `face` nearest to `point`: its node number.
std::uint32_t nearestCorner(const Vec3View& positions, const IndexView& triangles, std::size_t face,
                            const glm::vec3& point);

/// A plane through `point` with unit normal `normal`.
struct Plane {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
};

/// The plane through `point` square to the line of sight (parallel to the
/// picture), its normal towards the viewer: a node dragged in it follows
/// the pointer without coming nearer or going farther.
Plane facingPlane(const View& view, const glm::vec3& point);
/// Where the ray meets the plane; false when it runs parallel or the plane is behind it.
bool rayMeetsPlane(const Ray& ray, const Plane& plane, glm::vec3& where);

}  // namespace render
