#pragma once

#include "sim/Vec3.h"

class Triangle;

/// One mass point of the body. Springs, pressure triangles and ball contacts
/// add to `force`; once per step the scene lets the node take its normal,
/// gravity and the floor bounce, and integrate.
class Node {
public:
    /// A node at (x, y, z); one created below the pin height is pinned to
    /// the floor (its height becomes 0). Mass 0, at rest.
    Node(float x, float y, float z);

    /// Semi-implicit Euler with linear drag (force per unit of velocity); a
    /// pinned node never moves.
    void integrate(float dt, float drag = physics::kDrag);
    /// Adds gravity (force per unit of mass) and bounces off the floor plane
    /// at `floorHeight` while moving down (the position is not corrected).
    void applyGravity(float floorHeight = 0.0f, float gravity = physics::kNodeGravity);
    /// Unweighted mean of the adjacent face normals, normalized.
    void computeNormal();

    int adjacentCount = 0;
    const Triangle* const* adjacentTriangles = nullptr;  ///< a view into the scene's lists
    // The step's loops load position and velocity, velocity and mass, and
    // normal and force together: keep these fields in this order.
    Vec3 position;
    Vec3 velocity;
    float mass;
    bool fixed;
    // Straight up until the first step computes it, so a frame drawn before
    // that step lights the surface sensibly.
    Vec3 normal{0.0f, 1.0f, 0.0f};
    Vec3 force;
};
