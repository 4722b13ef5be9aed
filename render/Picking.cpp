/*
 * Turns a mouse position into a model-space ray by unprojecting the pixel at the near and far
 * depths. pickFace tests that ray against every triangle in turn and keeps the closest hit, and
 * nearestCorner reduces the hit to a node number. To drag the node, facingPlane gives a plane
 * through it facing the viewer, and rayMeetsPlane meets later rays with that plane. No state is
 * kept between calls.
 */
#include "render/Picking.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/intersect.hpp>

#include "render/ViewMath.h"

namespace render {

namespace {

/// The corners of triangle `face`.
void corners(const Vec3View& positions, const IndexView& triangles, std::size_t face, glm::vec3 out[3]) {
    // Each face takes three consecutive entries of the index list.
    for (int c = 0; c < 3; ++c) out[c] = positions.at(triangles.data[3 * face + c]);
}

}  // namespace

Ray pixelRay(const View& view, float x, float y, int width, int height) {
    // Window coordinates count rows from the bottom; depth 0 is the near
    // plane and 1 the far plane.
    const glm::vec4 viewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    // The 0.5 aims at the pixel centre, and y is flipped: in a 100-pixel-high picture, mouse row 0
    // becomes window y 99.5.
    const glm::vec3 window(x + 0.5f, static_cast<float>(height) - (y + 0.5f), 0.0f);
    const glm::mat4 modelView = modelViewMatrix(view), projection = projectionMatrix(view);
    const glm::vec3 nearPoint = glm::unProject(window, modelView, projection, viewport);
    const glm::vec3 farPoint = glm::unProject(glm::vec3(window.x, window.y, 1.0f), modelView, projection, viewport);
    return Ray{nearPoint, glm::normalize(farPoint - nearPoint)};
}

FaceHit pickFace(const Ray& ray, const Vec3View& positions, const IndexView& triangles) {
    FaceHit best;
    for (std::size_t f = 0; f < triangles.count; ++f) {
        glm::vec3 v[3];
        corners(positions, triangles, f, v);
        glm::vec2 barycentric;
        float distance = 0.0f;
        if (!glm::intersectRayTriangle(ray.origin, ray.direction, v[0], v[1], v[2], barycentric, distance)) continue;
        // Hits behind the origin are dropped; on equal distances the earlier face is kept.
        if (distance < 0.0f || (best.hit && distance >= best.distance)) continue;
        best.hit = true;
        best.face = f;
        best.distance = distance;
        best.point = ray.origin + distance * ray.direction;
    }
    return best;
}

std::uint32_t nearestCorner(const Vec3View& positions, const IndexView& triangles, std::size_t face,
                            const glm::vec3& point) {
    glm::vec3 v[3];
    corners(positions, triangles, face, v);
    int nearest = 0;
    // On equal distances the lower-numbered corner wins.
    for (int c = 1; c < 3; ++c)
        if (glm::distance(v[c], point) < glm::distance(v[nearest], point)) nearest = c;
    return triangles.data[3 * face + nearest];
}

Plane facingPlane(const View& view, const glm::vec3& point) {
    // The viewer's +z axis (towards the eye) in model space: the third row
    // of the modelview's rotation part, as that part is a rotation and a
    // uniform scale.
    const glm::mat4 modelView = modelViewMatrix(view);
    // glm matrices are indexed [column][row], so these three elements form the third row.
    const glm::vec3 towardsViewer(modelView[0][2], modelView[1][2], modelView[2][2]);
    return Plane{point, glm::normalize(towardsViewer)};
}

bool rayMeetsPlane(const Ray& ray, const Plane& plane, glm::vec3& where) {
    float distance = 0.0f;
    if (!glm::intersectRayPlane(ray.origin, ray.direction, plane.point, plane.normal, distance)) return false;
    where = ray.origin + distance * ray.direction;
    return true;
}

}  // namespace render
