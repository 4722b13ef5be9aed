#pragma once

#include <array>
#include <string>
#include <vector>

#include "MeshGenerator.h"

/// Triangles as read from a model file: points and corner numbers.
struct TriangleSoup {
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<int, 3>> faces;
};

/// Reads the triangles of a model file (OBJ, STL in ASCII or binary, PLY, and
/// the other formats Assimp reads); polygons are split into triangles, lines
/// and points are left out, every part of the model is put in place.
bool readModelFile(const std::string& fileName, TriangleSoup& soup, std::string& error);

/// What welding changed.
struct WeldResult {
    int mergedPoints = 0;       ///< points that joined another one at the same place
    int droppedDegenerate = 0;  ///< triangles left with two equal corners
    int droppedDuplicates = 0;  ///< triangles listed twice with the same corners
};
/// Joins points closer than `tolerance`, drops triangles that lose a corner
/// and repeated triangles, and removes points that no triangle uses.
WeldResult weldPoints(TriangleSoup& soup, double tolerance);

/// What making a closed, outward-oriented body found and did.
struct BodyCheck {
    bool ok = false;
    std::string problem;           ///< what is wrong and where, when not ok
    int pieces = 0;                ///< separate surfaces found
    int droppedPieces = 0;         ///< pieces left out (only with keepLargestPiece)
    int turnedToAgree = 0;         ///< triangles turned to agree with their neighbours
    bool turnedInsideOut = false;  ///< the whole surface was turned so it faces outwards
};
/// Refuses a surface that is not closed, not manifold or not orientable,
/// saying how many edges or points are at fault and where one of them is.
/// Otherwise orients every triangle consistently (counter-clockwise seen from
/// outside) and outwards by the sign of the volume. With several pieces it
/// refuses unless `keepLargestPiece`, which keeps the piece of largest volume.
BodyCheck makeClosedBody(TriangleSoup& soup, bool keepLargestPiece);

/// Enclosed volume of a closed surface; positive when its triangles run
/// counter-clockwise seen from outside.
double enclosedVolume(const TriangleSoup& soup);

/// Turns axis `upAxis` (0 x, 1 y, 2 z; `upSign` +1 or -1) into +y with a
/// proper rotation, so the orientation of the triangles is kept.
void turnUpright(TriangleSoup& soup, int upAxis, int upSign);
/// Scales the model to `height` tall (smaller if it would be wider than
/// `maxWidth`), centres it over the origin and stands it on the floor.
/// Returns the scale factor.
double placeOnFloor(TriangleSoup& soup, double height, double maxWidth);

/// Remeshes the closed surface so that its edges are about `edgeLength`
/// long and its triangles nearly equilateral (splits, collapses, flips and
/// tangential smoothing). Keeps the surface closed and its orientation.
void remeshSurface(TriangleSoup& soup, double edgeLength);

/// The flat base the body stands on.
struct BaseInfo {
    int pinnedNodes = 0;
    double cutHeight = 0.0;  ///< nodes up to this height were put on the floor
    double width = 0.0;      ///< extent of the base along x
    double depth = 0.0;      ///< extent of the base along z
};
/// Puts the lowest part of the body flat on the floor, where the simulation
/// pins it: at least everything below the pin height, and more (up to a tenth
/// of the height) until the base is about 40% as wide as the body, as long
/// as no triangle folds over or shrinks to nothing.
BaseInfo flattenBase(TriangleSoup& soup);

/// Outcome of the search for a gas value.
struct GasChoice {
    bool ok = false;
    std::string problem;
    float gas = 0.0f;
    double builtVolume = 0.0;
    double settledVolume = 0.0;  ///< mean volume once the inflate ramp has settled
    int probes = 0;              ///< simulations run
    bool ballTest = false;       ///< whether the ball test ran and passed
};
/// Simulates the jellona scene (inflate ramp up to full pressure) and picks
/// the gas value for which the body settles at its built volume and stays
/// finite; with `fixedGas` > 0 only checks that value. Then drops balls onto
/// the body and checks that it stays finite under their contacts.
GasChoice chooseGas(const BodyMesh& mesh, float fixedGas);

/// `wobble mesh import MODEL -o OUT.mesh`.
int meshImportCommand(int argc, char** argv);
