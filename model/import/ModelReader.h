#pragma once

// The first stage of the import: the model file read into triangles, and
// its corners welded into one surface.

#include <string>

#include "model/import/TriangleSoup.h"

/// Reads the triangles of a model file (OBJ, STL in ASCII or binary, PLY,
/// OFF, and the other formats Assimp reads); polygons of any number of
/// corners are split into triangles, lines and points are left out, every
/// part of the model is put in place. A file in the programs' own mesh
/// format is refused with a word on what to do with it instead.
bool readModelFile(const std::string& fileName, TriangleSoup& soup, std::string& error);

/// Checks triangles as a reader gave them from model `fileName`: every
/// point finite, at least one triangle; false with one line in `error`.
bool checkTriangles(const std::string& fileName, const TriangleSoup& soup, std::string& error);

/// What welding changed.
struct WeldResult {
    int mergedPoints = 0;       ///< points that joined another one at the same place
    int droppedDegenerate = 0;  ///< triangles left with two equal corners
    int droppedDuplicates = 0;  ///< triangles listed twice with the same corners
};
/// Joins points closer than `tolerance`, drops triangles that lose a corner
/// and repeated triangles, and removes points that no triangle uses. The
/// result is in one order whatever the order of the file.
WeldResult weldPoints(TriangleSoup& soup, double tolerance);

/// Points closer than this share of the model's size (its box's diagonal)
/// are one point: far below any feature a body can show, far above the
/// rounding of the numbers in a model file.
constexpr double kWeldShareOfSize = 1e-6;
/// Welds with the tolerance of kWeldShareOfSize of the model's size.
WeldResult weldModel(TriangleSoup& soup);
