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
    Vec3 springForce;  // on A, from A towards B
    physics::springForce(nodeB->position.x - nodeA->position.x, nodeB->position.y - nodeA->position.y,
                         nodeB->position.z - nodeA->position.z, restLength, linearStiffness, quadraticStiffness,
                         springForce.x, springForce.y, springForce.z);
    nodeA->force.add(springForce);
    springForce.scale(-1.0f);
    nodeB->force.add(springForce);
}
