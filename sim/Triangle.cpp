/*
 * Keeps one face's normal, area and centroid in step with its corners. It turns them into a volume
 * share and into equal pressure forces on all three corners, all through the physics formulas.
 */
#include "sim/Triangle.h"

#include "sim/Node.h"
#include "sim/Physics.h"

Triangle::Triangle(Node* a, Node* b, Node* c) : nodeA(a), nodeB(b), nodeC(c) { update(); }

void Triangle::update() {
    const Vec3 &a = nodeA->position, &b = nodeB->position, &c = nodeC->position;
    const physics::FaceGeometry<float> f = physics::faceGeometryOf(a, b, c);
    normal = f.normal;
    area = f.area;
    centroid = f.centroid;
}

// Reads the stored geometry, so update must run after the corners move, or the share is stale.
void Triangle::addVolume(float& volume) const { volume += physics::volumeShare(normal.y, centroid.y, area); }

void Triangle::applyPressure(float inside, float outsideFactor) {
    const float outside = physics::outsidePressure(outsideFactor, centroid.y);
    Vec3 pressureForce;
    pressureForce.copy(normal);
    pressureForce.scale(physics::pressureShare(inside, outside, area));
    nodeA->force.add(pressureForce);
    nodeB->force.add(pressureForce);
    nodeC->force.add(pressureForce);
}
