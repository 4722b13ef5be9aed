#pragma once

// From a model file of another program (OBJ, STL, PLY, OFF and what else
// Assimp reads) to a body the simulation can run: read and weld, close and
// orient, stand upright, remesh, flatten the pinned base, find the gas.
// `wobble mesh import`, the playground's background import and the Python
// module all run it.

#include <functional>
#include <optional>
#include <string>

#include "model/MeshGenerator.h"
#include "model/import/TriangleSoup.h"
#include "sim/Material.h"

/// The balloon's height: bodies of that size are framed well by the view.
constexpr double kImportHeight = 3.0;
/// Heights an import may be given, model units.
constexpr double kImportLowestHeight = 0.5, kImportHighestHeight = 8.0;
/// Shorter springs make nodes of the default material too light for ball
/// contacts, however the gas is chosen.
constexpr double kImportShortestEdge = 0.15;
/// The nodes a body gets by default: enough for ears, a waist or fingers
/// of a body 3 units tall to keep their outline (see docs/wobble.md).
constexpr int kImportNodes = 1800;
/// A detail of this or more is a node count, below it a spring length.
constexpr double kLeastNodeCount = 20;

/// The material an import gives a body unless told otherwise: springs that
/// rest at their built length, so no tension rounds the body off, bending
/// springs across the edges that keep it from folding, and more drag, so a
/// rain of balls does not knock a body on a narrow base over (measured in
/// docs/wobble.md); the substeps follow from the body.
Material shapeMaterial();

/// Reads a material as `--material` takes it: a named material ("shape",
/// the import's own, or "default", the shipped bodies') and NAME=VALUE
/// overrides, separated by commas, each on top of what came before; "" when
/// it reads, else the problem.
std::string readMaterial(const std::string& text, Material& material);

/// Whether `text` is a detail an import takes: a node count or a spring
/// length; "" when it is, else what is expected.
std::string checkDetail(const std::string& text);

/// What an import is asked to do.
struct ImportOptions {
    std::string input;           ///< the model file
    std::string up;              ///< the model's up axis (x, y, z, -x, ...); "": z for STL, else y
    std::string detail;          ///< a node count or a spring length (see checkDetail); "": the default
    bool keepTriangles = false;  ///< no remeshing: the model's own triangles
    double edge = 0;             ///< a spring length to remesh to, when above 0 (overrides the detail)
    double height = kImportHeight;
    double gas = 0;             ///< the gas value to test instead of searching for one, when above 0
    bool largestPiece = false;  ///< keep only the largest piece of a model made of several
    Material material = shapeMaterial();
};

/// Runs every stage; each says what it did in one line to `say`. Returns the
/// body, or nothing with one line "MODEL: what is wrong" in `problem`.
/// Reads options.input with Assimp (model/import/ModelReader.cpp).
std::optional<BodyMesh> importModel(const ImportOptions& options, const std::function<void(const std::string&)>& say,
                                    std::string& problem);
/// The stages after reading, on the triangles as some reader gave them
/// (options.input names the model in the report and its ending picks the
/// up axis): weld, close, stand upright, remesh, flatten the base, find the
/// gas. The weld puts the surface in one order, so any reader that gives
/// the same triangles with the same points gives the same body.
std::optional<BodyMesh> importTriangles(TriangleSoup soup, const ImportOptions& options,
                                        const std::function<void(const std::string&)>& say, std::string& problem);
