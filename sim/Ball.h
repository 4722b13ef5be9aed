#pragma once

#include "Node.h"

/// A rigid sphere dropped onto the body: a node with a radius, its own
/// gravity and floor rule, and penalty contacts against nodes and balls.
class Ball : public Node {
public:
    static constexpr float kRadius = 0.6f;
    /// mass = kDensity * radius^2
    static constexpr float kDensity = 13.0f;
    static constexpr float kStartHeight = 8.0f;
    /// x and z of a new ball are this divided by the difference of two random draws.
    static constexpr float kStartOffset = 10.0f;
    /// Gravity per unit of mass; balls fall faster than body nodes.
    static constexpr float kGravity = 0.3f;
    /// Node contact: force per unit of penetration on the node and on the ball.
    static constexpr float kNodeStiffness = 8.0f;
    static constexpr float kBallStiffness = 8.0f;
    /// Ball-against-ball force per unit of offset.
    static constexpr float kBallContact = 50.0f;

    /// A ball at height 8 near the vertical axis, at the next place of the
    /// unseeded random sequence.
    Ball();

    void applyGravity();
    /// Pushes a node that lies inside the ball onto its surface and lets both
    /// feel the penetration as a force (acting in the next step).
    void collideNode(Node* node);
    /// Repels another ball; called once per pair by the ball with the smaller index.
    void collideBall(Ball* other);
    /// The force of collideBall on `other` (this ball takes minus it); false
    /// when the two do not touch.
    bool contactForce(const Ball& other, Vec3& collisionForce) const;
    /// Draws the ball as a blue sphere (needs a GL context).
    void drawSphere() const;

    float radius;
};
