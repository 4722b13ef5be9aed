#pragma once

#include "sim/Vec3.h"

class Node;

/// One face of the closed surface: keeps its geometry, adds its share to the
/// enclosed volume and turns inside minus outside pressure into corner forces.
/// Corners run clockwise seen from outside, so (A - B) x (C - A) points out.
class Triangle {
public:
    /// A face over three nodes, its geometry taken at once.
    Triangle(Node* a, Node* b, Node* c);

    /// Normal, area and centroid from the current corner positions.
    void update();
    /// Adds this face's share n.y * c.y * area to `volume` (the divergence
    /// theorem with the field (0, y, 0)).
    void addVolume(float& volume) const;
    /// Adds (inside - outside) * area / 3 along the normal to each corner,
    /// for the gas pressure `inside` and the variant's outside factor.
    void applyPressure(float inside, float outsideFactor);

    Node* nodeA;
    Node* nodeB;
    Node* nodeC;
    // The step's loops store the normal and the centroid's x together.
    Vec3 normal;
    Vec3 centroid;
    float area;
};
