#include "Spring.h"

#include <cmath>

#include "Node.h"

Spring::Spring(Node* a, Node* b) : nodeA(a), nodeB(b) {
    Vec3 d;
    d.setDifference(a->position, b->position);
    restLength = kRestLengthFactor * d.length();
    linearStiffness = kLinearCoefficient / restLength;
    quadraticStiffness = static_cast<float>(std::pow(kQuadraticCoefficient / restLength, 2));
}

void Spring::applyForce() {
    Vec3 springForce;
    springForce.setDifference(nodeB->position, nodeA->position);  // from A towards B
    const float length = springForce.length();
    springForce.normalize();
    const float extension = length - restLength;
    const float magnitude = extension * linearStiffness + std::fabs(extension) * extension * quadraticStiffness;
    springForce.scale(magnitude);
    nodeA->force.add(springForce);
    springForce.scale(-1.0f);
    nodeB->force.add(springForce);
}
