#pragma once

// The second stage of the import: a surface that is closed and manifold,
// every triangle turned to face outwards.

#include <string>

#include "model/import/TriangleSoup.h"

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

/// A surface whose volume is below this share of its box's volume is flat
/// or folded onto itself: it encloses nothing a gas could fill.
constexpr double kSmallestVolumeShareOfBox = 1e-9;
