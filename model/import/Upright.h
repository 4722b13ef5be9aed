#pragma once

// The third stage of the import: the model stood upright on the floor, at
// a size the programs frame well.

#include "model/import/TriangleSoup.h"

/// Turns axis `upAxis` (0 x, 1 y, 2 z; `upSign` +1 or -1) into +y with a
/// proper rotation, so the orientation of the triangles is kept.
void turnUpright(TriangleSoup& soup, int upAxis, int upSign);

/// Where placing put the model.
struct Placement {
    double scale = 1.0;  ///< the factor every length was multiplied by
    Box box;             ///< the box around the placed model
};
/// Scales the model to `height` tall (smaller if it would be wider than
/// `maxWidth`), centres it over the origin and stands it on the floor.
Placement placeOnFloor(TriangleSoup& soup, double height, double maxWidth);
