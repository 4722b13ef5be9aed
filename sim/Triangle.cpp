#include "Triangle.h"

#include "Node.h"
#include "Scene.h"

Triangle::Triangle(Scene* owner, Node* a, Node* b, Node* c) : nodeA(a), nodeB(b), nodeC(c), scene(owner) {
    update();
    const float share = kMassPerArea * area;
    nodeA->mass += share / 3.0f;
    nodeB->mass += share / 3.0f;
    nodeC->mass += share / 3.0f;
}

void Triangle::update() {
    Vec3 e1, e2;
    e1.setDifference(nodeA->position, nodeB->position);
    e2.setDifference(nodeC->position, nodeA->position);
    normal.setCross(e1, e2);
    area = normal.length() / 2.0f;
    normal.normalize();
    centroid.setSum(nodeA->position, nodeB->position);
    centroid.add(nodeC->position);
    centroid.scale(1.0f / 3.0f);
}

void Triangle::addVolume() { scene->volume += normal.y * centroid.y * area; }

void Triangle::applyPressure() {
    const SceneVariant& v = scene->variant;
    // Ideal gas at constant temperature: inside pressure ~ amount / volume.
    const float inside = scene->gasConstant * scene->pressure * v.gasFactor / scene->volume;
    // Air pressure falls linearly with height and vanishes above height 8;
    // being higher at the bottom, it also lifts the body like buoyancy.
    float outside = v.outsideFactor * (kFloorPressure - centroid.y / kHeightScale);
    if (outside < 0.0f) outside = 0.0f;
    Vec3 pressureForce;
    pressureForce.copy(normal);
    pressureForce.scale((inside - outside) * area / 3.0f);
    nodeA->force.add(pressureForce);
    nodeB->force.add(pressureForce);
    nodeC->force.add(pressureForce);
}
