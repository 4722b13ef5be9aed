#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/Frame.h"

/// A body read from a mesh file by the tests themselves, so the renderer's
/// tests depend on no simulation class: the file's five sections (GAS value;
/// NODES count, x y z each; SPRINGS count, pairs; TRIANGLES count, three
/// unused edge numbers then corners A B C; LISTS count, per node a length
/// and its triangle numbers).
struct MeshBody {
    std::vector<float> positions, normals;  ///< xyz per node
    std::vector<std::uint32_t> triangles, springs;
    std::vector<std::vector<std::uint32_t>> lists;  ///< each node's triangles

    /// Reads `fileName`; false when it cannot be read or is malformed.
    bool read(const std::string& fileName);
    /// Node normals as the simulation makes them: each face's unit normal
    /// (A-B) x (C-A), summed over the node's list and made unit.
    void computeNormals();
    /// The view of this body the renderer takes.
    render::Body body() const;
    /// The mean of the node positions.
    glm::vec3 centre() const;
    std::size_t nodeCount() const { return positions.size() / 3; }
};
