#pragma once

// The fifth stage of the import: the flat base the body stands on, where
// the simulation pins it to the floor.

#include "model/import/TriangleSoup.h"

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
