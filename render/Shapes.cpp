#include "render/Shapes.h"

#include <cmath>
#include <glm/geometric.hpp>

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

}  // namespace render
