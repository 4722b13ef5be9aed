#pragma once

#include "sim/Node.h"

class RandomSource;

/// A rigid sphere dropped onto the body: a node with a radius, its own
/// gravity and floor rule, and penalty contacts against nodes and balls.
class Ball : public Node {
public:
    /// Radius of every falling ball, model units.
    static constexpr float kRadius = 0.6f;
    /// mass = kDensity * radius^2 (4.68 for the radius 0.6).
    static constexpr float kDensity = 13.0f;
    static constexpr float kMass = kRadius * kRadius * kDensity;
    /// Height a new ball starts falling from, above the top of the shipped balloon.
    static constexpr float kStartHeight = 8.0f;
    /// x and z of a new ball are this divided by the difference of two random
    /// draws: nearly always a few hundredths off the vertical axis, rarely
    /// (a difference of 1) ten units away.
    static constexpr float kStartOffset = 10.0f;
    /// Node contact force per unit of penetration depth; the ball takes the
    /// same force the other way.
    static constexpr float kContactStiffness = 8.0f;

    /// A ball at height 8 near the vertical axis, at the next places of `random`.
    explicit Ball(RandomSource& random);
    /// The same with another radius and mass.
    Ball(RandomSource& random, float radius, float mass);

    /// Ball gravity (force per unit of mass), and the floor bounce while its
    /// centre is below one radius.
    void applyGravity(float gravity = physics::kBallGravity);
    /// Pushes a node that lies inside the ball onto its surface and lets both
    /// feel the penetration as a force of `stiffness` per unit of depth
    /// (acting in the next step).
    void collideNode(Node* node, float stiffness = kContactStiffness);
    /// Repels another ball; called once per pair by the ball with the smaller index.
    void collideBall(Ball* other);
    /// The force of collideBall on `other` (this ball takes minus it); false
    /// when the two do not touch.
    bool contactForce(const Ball& other, Vec3& collisionForce) const;

    float radius;
    /// The ball's number in its world, kept while it lives: the balls are
    /// numbered in the order they came, and a ball that leaves gives its row,
    /// not its number, to another.
    int id = 0;
};
