#pragma once

// The bodies the module makes: from a mesh file, from arrays of nodes and
// triangles, from the generator's shapes and from another program's model.
// Each is the body that `wobble` writes and the programs load: a shape or an
// import goes through the mesh text the generator writes, as the commands'
// files do, and so do arrays.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/MeshGenerator.h"
#include "model/import/Import.h"
#include "sim/Body.h"

namespace wobbleton {

/// A body with where it came from.
struct MadeBody {
    std::shared_ptr<const Body> body;
    std::string name;  ///< the file, the shape, or "arrays": what messages and repr show
    /// The body's number of each node given (arrays, shapes and imports are
    /// numbered again in the generator's spatial order); empty when the
    /// body keeps the numbers of its file.
    std::vector<int> nodeNumbers;
    std::vector<std::string> report;  ///< what the import did, line by line
    /// The mesh text the body was read from: the file's, or what the
    /// generator writes for the arrays, shape or import; empty for a body
    /// made otherwise.
    std::string text;
};

/// The body of a mesh file, as the programs load it. FileError when the
/// file cannot be read, InputError with the parser's "file:line: what" when
/// it is no body.
MadeBody bodyFromFile(const std::string& path);

/// The material named by `text` as `--material` reads it ("shape",
/// "default", NAME=VALUE overrides, separated by commas) on top of `start`.
Material materialFromText(const std::string& text, Material start);
/// `start` with the material value `name` set to `value`.
void setMaterial(Material& material, const std::string& name, double value);

/// The body of a closed surface: `nodes`, and `triangles` whose corners run
/// counter-clockwise seen from outside, with its material and gas. Checked
/// first (finite nodes, corners in range, every node used, closed,
/// manifold, one orientation, outwards), then written and read again as a
/// mesh file, so it is the body of the generator's file of the same mesh.
MadeBody bodyFromArrays(const std::vector<std::array<double, 3>>& nodes,
                        const std::vector<std::array<long long, 3>>& triangles, const Material& material, double gas);

/// A shape of the generator, as `wobble mesh generate` writes it: level
/// (nothing: the shape's own), every length times `size`, its gas (nothing:
/// the shape's own).
MadeBody bodyOfShape(const std::string& shape, std::optional<int> level, double size, std::optional<double> gas);

/// What an import may be asked beyond the model file, as the options of
/// `wobble mesh import`; nothing: its default.
struct ImportRequest {
    std::string input;
    std::optional<std::string> detail, up;
    std::optional<double> edge, height, gas;
    bool largestPiece = false;
    Material material = shapeMaterial();
};
/// Imports a model as `wobble mesh import` does; the report holds its
/// lines. FileError when the model file cannot be read, InputError with the
/// import's "MODEL: what is wrong" otherwise.
MadeBody importBody(const ImportRequest& request);

}  // namespace wobbleton
