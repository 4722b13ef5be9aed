#pragma once

/// The fixed shapes the renderer draws many times, built once on the CPU:
/// a unit sphere for the balls, a unit cube for the nodes, and the floors.

#include <cstdint>
#include <vector>

#include "render/Frame.h"

namespace render {

/// Triangles of lit vertices: position, normal and texture coordinates
/// interleaved (8 floats a vertex), three indices a triangle.
struct Shape {
    static constexpr int kFloatsPerVertex = 8;
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;

    /// Appends one vertex; returns its number.
    std::uint32_t add(const glm::vec3& position, const glm::vec3& normal, float s = 0.0f, float t = 0.0f);
    /// Appends the quad a b c d (in drawing order) as two triangles.
    void addQuad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
};

/// The balls' sphere: radius 1 around the origin, outward unit normals, the
/// poles on the z axis, 24 bands of 24 quads.
Shape unitSphere();
/// The nodes' cube: corners at +-1, one outward normal per face.
Shape unitCube();
/// The floor of `kind` in model units at y = 0, normal up.
Shape floorShape(Floor kind);
/// A solid where it stands: its triangles in model units.
Shape solidShape(const Solid& solid);

}  // namespace render
