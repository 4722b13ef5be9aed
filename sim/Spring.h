#pragma once

class Node;
struct Material;

/// A nonlinear, pre-tensioned edge spring. Its force depends on the
/// extension e = length - rest: k1 e + k2 e |e|, where both stiffnesses grow
/// as the rest length shrinks (see physics::springConstants). The rest length
/// is a fifth of the built length, so the network is always under tension
/// that the gas pressure balances.
class Spring {
public:
    /// A spring between two nodes, resting at a fifth of their distance now.
    Spring(Node* a, Node* b);
    /// The same for another material.
    Spring(Node* a, Node* b, const Material& material);
    /// A spring with constants worked out before (a body's).
    Spring(Node* a, Node* b, float restLength, float linearStiffness, float quadraticStiffness);

    /// Adds the spring force to both end nodes.
    void applyForce();

    Node* nodeA;
    Node* nodeB;
    float linearStiffness;
    float quadraticStiffness;
    float restLength;
};
