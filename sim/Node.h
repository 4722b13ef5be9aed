#pragma once

#include "Vec3.h"

class Triangle;

/// One mass point of the body. Springs, pressure triangles and ball contacts
/// add to `force`; once per step the scene lets the node take its normal,
/// gravity and the floor bounce, and integrate.
class Node {
public:
    /// Pin height in model units: a node created below it is pinned to the floor.
    static constexpr float kPinHeight = 0.1f;
    /// Linear drag, force per unit of velocity (not scaled by mass).
    static constexpr float kDrag = 0.04f;
    /// Gravity, force per unit of mass.
    static constexpr float kGravity = 0.08f;
    /// Share of the vertical speed a floor bounce keeps.
    static constexpr float kRestitution = 0.8f;

    Node(float x, float y, float z);

    /// Semi-implicit Euler with linear drag; a pinned node never moves.
    void integrate(float dt);
    /// Adds gravity and bounces off the floor plane at `floorHeight` while
    /// moving down (the position is not corrected).
    void applyGravity(float floorHeight = 0.0f);
    /// Unweighted mean of the adjacent face normals, normalized.
    void computeNormal();
    /// Draws a small orange cube centred on the node (needs a GL context).
    void drawCube(float halfSize) const;

    int adjacentCount = 0;
    Triangle** adjacentTriangles = nullptr;  // points into the scene's adjacency block
    Vec3 position;
    Vec3 velocity;
    float mass;
    bool fixed;
    // Straight up until the first step computes it, so a frame drawn before
    // that step lights the surface sensibly.
    Vec3 normal{0.0f, 1.0f, 0.0f};
    Vec3 force;
};
