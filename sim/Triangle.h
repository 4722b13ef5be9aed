#pragma once

#include "Vec3.h"

class Node;
class Scene;

/// One face of the closed surface: keeps its geometry, adds its share to the
/// enclosed volume and turns inside minus outside pressure into corner forces.
/// Corners run clockwise seen from outside, so (A - B) x (C - A) points out.
class Triangle {
public:
    /// Mass per unit of area that a face gives its corners (a third each).
    static constexpr float kMassPerArea = 2.0f;
    /// Outside pressure: factor * (kFloorPressure - height / kHeightScale), never below 0.
    static constexpr float kFloorPressure = 0.4f;
    static constexpr float kHeightScale = 20.0f;

    Triangle(Scene* scene, Node* a, Node* b, Node* c);

    /// Normal, area and centroid from the current corner positions.
    void update();
    /// Adds this face's share n.y * c.y * area to the scene's volume
    /// (divergence theorem with the field (0, y, 0)).
    void addVolume();
    /// Adds (inside - outside) * area / 3 along the normal to each corner.
    void applyPressure();
    /// Draws the face, smooth or flat as the scene says (needs a GL context).
    void draw() const;

    Node* nodeA;
    Node* nodeB;
    Node* nodeC;
    Vec3 normal;
    Vec3 centroid;
    Scene* scene;
    float area;
};
