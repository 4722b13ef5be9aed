#pragma once

// How much of its shape a body keeps: its outline from the front and from
// the side, as the red pixels of `wobble render` would show it, compared
// with the outline as built.

#include <vector>

#include "sim/Body.h"

/// The outlines of a body's faces projected onto a grid: from the front
/// (looking along z, x across) and from the side (looking along x, z
/// across), both with y up.
struct Silhouettes {
    int cells = 0;                  ///< cells along each side of the square grid
    std::vector<char> front, side;  ///< cells * cells, row by row from the bottom
};

/// The square window of the grid: centred on the body as built, with room
/// around it, the same for the outlines to be compared.
struct SilhouetteWindow {
    float centreX = 0, centreY = 0, centreZ = 0, half = 1;
};
/// A window around the body's nodes `positions`, `margin` times as wide as
/// its largest extent.
SilhouetteWindow windowAround(const std::vector<Vec3>& positions, float margin = 1.5f);

/// The outlines of the faces over `positions` in `window`, on a grid of
/// `cells` by `cells`: a cell is covered when its centre lies in a
/// projected face.
Silhouettes silhouettesOf(const std::vector<Vec3>& positions, const std::vector<Body::Face>& faces,
                          const SilhouetteWindow& window, int cells = 200);

/// Intersection over union of two outlines: 1 for the same, 0 for none in common.
double overlap(const std::vector<char>& a, const std::vector<char>& b);

/// Both views' overlaps of a body now against as built.
struct ShapeKept {
    double front = 0, side = 0;
    double least() const { return front < side ? front : side; }
};
ShapeKept shapeKept(const Body& body, const std::vector<Vec3>& now);
