#pragma once

class Node;

/// A nonlinear, pre-tensioned edge spring. Its force depends only on the
/// strain e = (length - rest) / rest: 0.03 e + 0.01 e |e|. The rest length is
/// a fifth of the built length, so the network is always under tension that
/// the gas pressure balances.
class Spring {
public:
    static constexpr float kRestLengthFactor = 0.2f;
    static constexpr float kLinearCoefficient = 0.03f;
    static constexpr double kQuadraticCoefficient = 0.1;

    Spring(Node* a, Node* b);

    /// Adds the spring force to both end nodes.
    void applyForce();
    /// Draws the spring as a grey line (needs a GL context).
    void draw() const;

    Node* nodeA;
    Node* nodeB;
    float linearStiffness;
    float quadraticStiffness;
    float restLength;
};
