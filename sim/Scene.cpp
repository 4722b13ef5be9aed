#include "Scene.h"

#include <cmath>

Scene::Scene(const SceneVariant& v, const char* meshFile) : variant(v) {
    meshLoaded = loadMesh(meshFile ? meshFile : variant.meshFile);
    showMesh = false;
    showTriangles = true;
    showNodes = false;
    smoothSurface = variant.smoothSurface;
    showBalls = true;
    inflating = variant.inflating;
    pressure = variant.startPressure;
    if (variant.ballKind == BallKind::Falling) {
        ballCount = 0;
        addBall();  // a scene always starts with one ball
    } else {
        ball = new Node(0.0001f, 10.0f, 0.0f);
        ball->mass = kHeavyBallMass;
        ballRadius = kHeavyBallRadius;
    }
}

Scene::~Scene() {
    for (int i = 0; i < ballCount; ++i) delete balls[i];
    delete ball;
}

void Scene::step() {
    if (variant.ballKind == BallKind::Falling)
        stepFallingBalls();
    else
        stepHeavyBall();
}

// Falling balls touch the body after everything has moved; their contact
// forces wait in the accumulators and act in the next step.
void Scene::stepFallingBalls() {
    rampPressure();
    applySpringForces();
    measureVolume();
    applyPressureForces();  // needs the whole volume of this step
    moveFallingBalls();
    moveNodes();
    collideFallingBalls();
}

// The heavy ball presses into the body first, so its contact acts in the
// same step, and it moves before the gas pressure is computed.
void Scene::stepHeavyBall() {
    rampPressure();
    pressHeavyBall();
    applySpringForces();
    moveHeavyBall();
    measureVolume();
    applyPressureForces();
    moveNodes();
}

// Moves `pressure` one step towards the bound the inflate flag selects. The
// comparisons and the step are in double; the result is stored as a float,
// so the pressure overshoots each bound by at most one step.
void Scene::rampPressure() {
    double p = pressure;
    if (inflating) {
        if (p < kUpperPressure) p += variant.pressureStep;
    } else {
        if (p > kLowerPressure) p -= variant.pressureStep;
    }
    pressure = static_cast<float>(p);
}

void Scene::applySpringForces() {
    for (int i = 0; i < springCount; ++i) springs[i]->applyForce();
}

void Scene::measureVolume() {
    volume = 0.0f;
    for (int i = 0; i < triangleCount; ++i) {
        triangles[i]->update();
        triangles[i]->addVolume();
    }
}

void Scene::applyPressureForces() {
    for (int i = 0; i < triangleCount; ++i) triangles[i]->applyPressure();
}

void Scene::moveFallingBalls() {
    for (int i = 0; i < ballCount; ++i) {
        balls[i]->applyGravity();
        balls[i]->integrate(kTimeStep);
        if (balls[i]->position.length() > kEscapeRadius) removeBall(i);
        // The index is not stepped back: a ball moved into slot i by the
        // removal skips this step's integration, and its leftover contact
        // forces are dropped.
        if (i < ballCount) balls[i]->force.clear();
    }
}

void Scene::moveNodes() {
    for (int i = 0; i < nodeCount; ++i) {
        Node* node = nodes[i];
        node->computeNormal();
        node->applyGravity(0.0f);
        node->integrate(kTimeStep);
        node->force.clear();
    }
}

void Scene::collideFallingBalls() {
    for (int i = 0; i < ballCount; ++i) {
        for (int j = 0; j < nodeCount; ++j) balls[i]->collideNode(nodes[j]);
        for (int k = i + 1; k < ballCount; ++k) balls[i]->collideBall(balls[k]);
    }
}

// Every node inside the heavy ball is put onto its surface (pinned or not)
// and pushed out with stiffness * depth; the ball takes the opposite force.
void Scene::pressHeavyBall() {
    const float stiffness = variant.contactStiffness;
    for (int i = 0; i < nodeCount; ++i) {
        Node* node = nodes[i];
        Vec3 distance;
        distance.setDifference(node->position, ball->position);
        const float s = distance.lengthSquared();
        if (ballRadius * ballRadius > s) {
            const float l = std::sqrt(s);
            distance.normalize();
            Vec3 collisionForce;
            collisionForce.copy(distance);
            distance.scale(ballRadius);
            node->position.setSum(ball->position, distance);
            collisionForce.scale((l - ballRadius) * stiffness);
            ball->force.add(collisionForce);
            collisionForce.scale(-1.0f);
            node->force.add(collisionForce);
        }
    }
}

void Scene::moveHeavyBall() {
    ball->applyGravity(ballRadius);  // bounces when its centre is one radius above the floor
    ball->integrate(kTimeStep);
    ball->force.clear();
}

void Scene::addBall() {
    if (variant.ballKind != BallKind::Falling || ballCount >= kBallLimit) return;
    balls[ballCount] = new Ball();
    ++ballCount;
}

void Scene::removeBall(int index) {
    delete balls[index];
    balls[index] = balls[ballCount - 1];
    balls[ballCount - 1] = nullptr;
    --ballCount;
}

void Scene::resetBall() {
    if (!ball) return;
    ball->position.set(0.0f, 10.0f, 0.0f);
    ball->velocity.clear();
}

bool applySceneKey(Scene& scene, unsigned char key) {
    switch (key) {
    case 'a': scene.inflating = !scene.inflating; return true;
    case 'e':  // the kicks address fixed node numbers; a smaller body has no such node
        if (scene.nodeCount > 55) scene.nodes[55]->velocity.x += 2.0f;
        return true;
    case 'g':
        if (scene.variant.ballKind == BallKind::Falling)
            scene.addBall();
        else
            scene.resetBall();
        return true;
    case 'm': scene.showMesh = !scene.showMesh; return true;
    case 'n': scene.showNodes = !scene.showNodes; return true;
    case 'r':
        if (scene.nodeCount > 12) scene.nodes[12]->velocity.y += 2.0f;
        return true;
    case 's': scene.smoothSurface = !scene.smoothSurface; return true;
    case 't': scene.showTriangles = !scene.showTriangles; return true;
    default: return false;
    }
}
