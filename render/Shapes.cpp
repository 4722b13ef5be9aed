#include "render/Shapes.h"

#include <cmath>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/trigonometric.hpp>

namespace render {

namespace {

/// The balls' sphere resolution, as the programs draw it.
constexpr int kSphereSlices = 24;
constexpr int kSphereBands = 24;
/// The textured floor: 20 x 20 model units, the image 3 times across x and 5 times across z.
constexpr float kTexturedFloorHalfSize = 10.0f;
constexpr float kFloorRepeatsX = 3.0f;
constexpr float kFloorRepeatsZ = 5.0f;
/// The black floor: 200 x 200 model units, wide enough to reach the horizon.
constexpr float kBlackFloorHalfSize = 100.0f;
/// A plane obstacle is drawn this far each way from its centre.
constexpr float kPlaneHalfSize = 20.0f;

/// The turn of a tilt: about x, then y, then z (as the physics turns it).
glm::mat3 turnOf(const glm::vec3& degrees) {
    const glm::vec3 r = glm::radians(degrees);
    const float cx = std::cos(r.x), sx = std::sin(r.x), cy = std::cos(r.y), sy = std::sin(r.y);
    const float cz = std::cos(r.z), sz = std::sin(r.z);
    const glm::mat3 x(1, 0, 0, 0, cx, sx, 0, -sx, cx), y(cy, 0, -sy, 0, 1, 0, sy, 0, cy),
        z(cz, sz, 0, -sz, cz, 0, 0, 0, 1);
    return z * y * x;
}

/// A capsule of `radius` about the y axis from -half to half: the rings of
/// a sphere, its upper half raised by half and its lower half lowered.
Shape capsule(float radius, float half) {
    Shape s;
    const double pi = std::acos(-1.0);
    const int bands = 24, slices = 24;
    for (int i = 0; i <= bands + 1; ++i) {
        // The equator twice: once for each half.
        const int ring = i <= bands / 2 ? i : i - 1;
        const double polar = pi * ring / bands;
        const float lift = i <= bands / 2 ? half : -half;
        for (int j = 0; j <= slices; ++j) {
            const double azimuth = 2.0 * pi * (j % slices) / slices;
            const glm::vec3 n(std::sin(polar) * std::cos(azimuth), std::cos(polar),
                              std::sin(polar) * std::sin(azimuth));
            s.add(n * radius + glm::vec3(0.0f, lift, 0.0f), n);
        }
    }
    const std::uint32_t row = slices + 1;
    for (std::uint32_t i = 0; i <= std::uint32_t(bands); ++i)
        for (std::uint32_t j = 0; j < std::uint32_t(slices); ++j) {
            const std::uint32_t upper = i * row + j, lower = upper + row;
            s.addQuad(upper, upper + 1, lower + 1, lower);
        }
    return s;
}

}  // namespace

std::uint32_t Shape::add(const glm::vec3& position, const glm::vec3& normal, float s, float t) {
    const float v[kFloatsPerVertex] = {position.x, position.y, position.z, normal.x, normal.y, normal.z, s, t};
    for (float f : v) vertices.push_back(f);
    return static_cast<std::uint32_t>(vertices.size() / kFloatsPerVertex - 1);
}

void Shape::addQuad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    indices.insert(indices.end(), {a, b, c, a, c, d});
}

Shape unitSphere() {
    Shape s;
    const double pi = std::acos(-1.0);
    // Ring i lies at polar angle pi * i / bands from +z; column j at azimuth
    // 2 pi j / slices, the last column meeting the first again.
    for (int i = 0; i <= kSphereBands; ++i) {
        const double polar = pi * i / kSphereBands;
        for (int j = 0; j <= kSphereSlices; ++j) {
            const double azimuth = 2.0 * pi * (j % kSphereSlices) / kSphereSlices;
            const glm::vec3 p(std::cos(azimuth) * std::sin(polar), std::sin(azimuth) * std::sin(polar),
                              std::cos(polar));
            s.add(p, p);
        }
    }
    const std::uint32_t row = kSphereSlices + 1;
    for (std::uint32_t i = 0; i < kSphereBands; ++i)
        for (std::uint32_t j = 0; j < kSphereSlices; ++j) {
            const std::uint32_t upper = i * row + j, lower = upper + row;
            s.addQuad(upper, lower, lower + 1, upper + 1);
        }
    return s;
}

Shape unitCube() {
    Shape s;
    // Each face: its normal n along one axis and two in-face axes u, v with
    // u x v = n, so the corners run counter-clockwise seen from outside.
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {1.0f, -1.0f}) {
            glm::vec3 n(0.0f), u(0.0f);
            n[axis] = sign;
            u[(axis + 1) % 3] = 1.0f;
            const glm::vec3 v = glm::cross(n, u);
            const std::uint32_t a = s.add(n - u - v, n), b = s.add(n + u - v, n);
            const std::uint32_t c = s.add(n + u + v, n), d = s.add(n - u + v, n);
            s.addQuad(a, b, c, d);
        }
    return s;
}

Shape floorShape(Floor kind) {
    Shape s;
    const bool textured = kind == Floor::Textured;
    const float h = textured ? kTexturedFloorHalfSize : kBlackFloorHalfSize;
    const float sMax = textured ? kFloorRepeatsX : 0.0f, tMax = textured ? kFloorRepeatsZ : 0.0f;
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    // Texture s runs along +x and t along +z from the far left corner.
    const std::uint32_t a = s.add({-h, 0.0f, -h}, up, 0.0f, 0.0f), b = s.add({-h, 0.0f, h}, up, 0.0f, tMax);
    const std::uint32_t c = s.add({h, 0.0f, h}, up, sMax, tMax), d = s.add({h, 0.0f, -h}, up, sMax, 0.0f);
    s.addQuad(a, b, c, d);
    return s;
}

Shape solidShape(const Solid& solid) {
    Shape local;
    glm::vec3 scale(1.0f);
    switch (solid.kind) {
        case ObstacleShape::Box:
            local = unitCube();
            scale = solid.size / 2.0f;
            break;
        case ObstacleShape::Sphere:
            local = unitSphere();
            scale = glm::vec3(solid.size.x);
            break;
        case ObstacleShape::Capsule:
            local = capsule(solid.size.x, solid.size.y / 2.0f);
            break;
        case ObstacleShape::Plane: {
            const float h = kPlaneHalfSize;
            const glm::vec3 up(0.0f, 1.0f, 0.0f);
            const std::uint32_t a = local.add({-h, 0.0f, -h}, up), b = local.add({-h, 0.0f, h}, up);
            const std::uint32_t c = local.add({h, 0.0f, h}, up), d = local.add({h, 0.0f, -h}, up);
            local.addQuad(a, b, c, d);
            break;
        }
    }
    // Scaled, turned and moved into place; the normals turned (a box's
    // axis-aligned normals keep their direction under its scale).
    const glm::mat3 turn = turnOf(solid.tilt);
    for (std::size_t v = 0; v < local.vertices.size(); v += Shape::kFloatsPerVertex) {
        float* f = &local.vertices[v];
        const glm::vec3 p = turn * (glm::vec3(f[0], f[1], f[2]) * scale) + solid.center;
        const glm::vec3 n = glm::normalize(turn * glm::vec3(f[3], f[4], f[5]));
        f[0] = p.x;
        f[1] = p.y;
        f[2] = p.z;
        f[3] = n.x;
        f[4] = n.y;
        f[5] = n.z;
    }
    return local;
}

}  // namespace render
