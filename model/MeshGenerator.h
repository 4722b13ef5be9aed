#pragma once

#include <array>
#include <string>
#include <vector>

#include "sim/Material.h"

/// A closed body before it is written: node positions, and triangles whose
/// corners run counter-clockwise seen from outside.
struct BodyMesh {
    float gas = 1.0f;
    Material material;  ///< written as the material section when not the default
    std::vector<std::array<double, 3>> nodes;
    std::vector<std::array<int, 3>> faces;
};

/// Shapes the generator knows, with their tuned gas values.
struct ShapeInfo {
    const char* name;
    const char* description;
    int defaultLevel;
    float gas;
};
const std::vector<ShapeInfo>& knownShapes();

/// Builds shape `name` at subdivision `level`, every length multiplied by
/// `size` (1 gives the shipped bodies); false for an unknown name.
bool makeShape(const std::string& name, int level, BodyMesh& mesh, double size = 1.0);

/// The balloon: a slightly tall icosphere (10 * 4^level + 2 nodes) standing
/// on a flat, pinned base; radius 1.5 * size.
BodyMesh makeBalloon(int level, double size = 1.0);
/// The cushion: a rounded box from a subdivided cube (6 * n^2 + 2 nodes),
/// wider than tall, on a flat, pinned base; 4 * size wide.
BodyMesh makeCushion(int level, double size = 1.0);

/// Writes the mesh text: nodes numbered in a cache-friendly spatial order,
/// unique edges as springs, triangles with their edge numbers and corners
/// clockwise seen from outside, and each node's triangle list; then the
/// material section if the material is not the default.
std::string writeMeshText(const BodyMesh& mesh);
/// The order writeMeshText numbers the nodes in: node i of the text is
/// mesh.nodes[order[i]].
std::vector<int> spatialNodeOrder(const BodyMesh& mesh);
