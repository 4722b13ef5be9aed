/*
 * Builds springs between two nodes and applies each spring's force to both ends. The constants
 * either come from the nodes' current distance and a material, through physics::springConstants,
 * or are passed in ready-made.
 */
#include "sim/Spring.h"

#include "sim/Material.h"
#include "sim/Node.h"
#include "sim/Physics.h"

Spring::Spring(Node* a, Node* b) : Spring(a, b, Material()) {}

Spring::Spring(Node* a, Node* b, const Material& material) : nodeA(a), nodeB(b) {
    Vec3 d;
    d.setDifference(a->position, b->position);
    const physics::SpringConstants c = physics::springConstants(d.length(), material.restLengthFactor,
                                                                material.springLinear, material.springQuadratic);
    restLength = c.restLength;
    linearStiffness = c.linearStiffness;
    quadraticStiffness = c.quadraticStiffness;
}

Spring::Spring(Node* a, Node* b, float rest, float linear, float quadratic)
    : nodeA(a), nodeB(b), linearStiffness(linear), quadraticStiffness(quadratic), restLength(rest) {}

void Spring::applyForce() {
    // On A, from A towards B.
    Vec3 springForce = physics::springForce(physics::between(nodeA->position, nodeB->position),
                                            physics::SpringLaw<float>{restLength, linearStiffness, quadraticStiffness});
    nodeA->force.add(springForce);
    // Negating the one computed vector gives B exactly the opposite of A's force, so the pair
    // cancels to the bit without a second evaluation.
    springForce.scale(-1.0f);
    nodeB->force.add(springForce);
}
