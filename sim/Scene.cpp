#include "Scene.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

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
    gatherNodes();
    applySpringForces();
    measureVolume();
    applyPressureForces();  // needs the whole volume of this step
    moveFallingBalls();
    // The contacts: ball-ball pushes split around the node contacts, which
    // each node meets right after it moves (see moveNodes).
    pushFromEarlierBalls();
    moveNodes(true);
    pushOnLaterBalls();
}

// The heavy ball presses into the body first, so its contact acts in the
// same step, and it moves before the gas pressure is computed.
void Scene::stepHeavyBall() {
    rampPressure();
    pressHeavyBall();
    gatherNodes();
    applySpringForces();
    moveHeavyBall();
    measureVolume();
    applyPressureForces();
    moveNodes(false);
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

namespace {

/// Nodes with more faces than this take the unpadded lists.
constexpr int kPaddedAdjacencyLimit = 12;

/// Room for `count` elements in whole blocks of eight.
std::size_t padded(int count) { return (static_cast<std::size_t>(count) + 7) & ~std::size_t{7}; }

}  // namespace

void Scene::buildStepArrays() {
    StepArrays a;
    const Node* base = body_.nodeStore.data();
    const std::size_t springTotal = padded(springCount), faceTotal = padded(triangleCount);
    // Padding entries name node 0; their results are never used.
    a.springA.assign(springTotal, 0);
    a.springB.assign(springTotal, 0);
    a.restLength.assign(springTotal, 1.0f);
    a.linearStiffness.assign(springTotal, 0.0f);
    a.quadraticStiffness.assign(springTotal, 0.0f);
    for (int i = 0; i < springCount; ++i) {
        const Spring& s = *springs[i];
        a.springA[i] = static_cast<int>((s.nodeA - base) * sizeof(Float4));
        a.springB[i] = static_cast<int>((s.nodeB - base) * sizeof(Float4));
        a.restLength[i] = s.restLength;
        a.linearStiffness[i] = s.linearStiffness;
        a.quadraticStiffness[i] = s.quadraticStiffness;
    }
    a.cornerA.assign(faceTotal, 0);
    a.cornerB.assign(faceTotal, 0);
    a.cornerC.assign(faceTotal, 0);
    for (int i = 0; i < triangleCount; ++i) {
        const Triangle& t = *triangles[i];
        a.cornerA[i] = static_cast<int>((t.nodeA - base) * sizeof(Float4));
        a.cornerB[i] = static_cast<int>((t.nodeB - base) * sizeof(Float4));
        a.cornerC[i] = static_cast<int>((t.nodeC - base) * sizeof(Float4));
    }
    const Triangle* faceBase = body_.triangleStore.data();
    a.adjacencyStart.assign(1, 0);
    for (int i = 0; i < nodeCount; ++i) {
        const Node& n = *nodes[i];
        for (int k = 0; k < n.adjacentCount; ++k)
            a.adjacency.push_back(static_cast<int>(n.adjacentTriangles[k] - faceBase));
        a.adjacencyStart.push_back(static_cast<int>(a.adjacency.size()));
    }
    // Padded lists, when no node has many more faces than the others; the
    // padding names the spare face slot after the last block, kept at 0.
    int widest = 0;
    for (int i = 0; i < nodeCount; ++i) widest = std::max(widest, a.adjacencyStart[i + 1] - a.adjacencyStart[i]);
    if (widest <= kPaddedAdjacencyLimit) {
        a.adjacencyWidth = widest;
        a.adjacencyPadded.assign(static_cast<std::size_t>(nodeCount) * widest, static_cast<int>(faceTotal));
        for (int i = 0; i < nodeCount; ++i)
            for (int j = a.adjacencyStart[i]; j < a.adjacencyStart[i + 1]; ++j)
                a.adjacencyPadded[static_cast<std::size_t>(i) * widest + (j - a.adjacencyStart[i])] = a.adjacency[j];
    }
    // Whether each list holds exactly the faces that use the node (twice
    // if it is two of the face's corners), in face order.
    std::vector<int> uses(static_cast<std::size_t>(nodeCount) + 1, 0);
    for (int i = 0; i < triangleCount; ++i)
        for (int c : {a.cornerA[i], a.cornerB[i], a.cornerC[i]}) ++uses[c / sizeof(Float4) + 1];
    for (int i = 0; i < nodeCount; ++i) uses[i + 1] += uses[i];
    std::vector<int> incidence(static_cast<std::size_t>(uses[nodeCount]));
    std::vector<int> filled(uses.begin(), uses.end() - 1);
    for (int i = 0; i < triangleCount; ++i)
        for (int c : {a.cornerA[i], a.cornerB[i], a.cornerC[i]}) incidence[filled[c / sizeof(Float4)]++] = i;
    a.pressureByList = a.adjacencyWidth > 0 && incidence == a.adjacency && uses == a.adjacencyStart;
    a.position.assign(static_cast<std::size_t>(nodeCount), Float4{0, 0, 0, 0});
    a.force.assign(static_cast<std::size_t>(nodeCount), Float4{0, 0, 0, 0});
    a.faceNormal.assign(faceTotal + 1, Float4{0, 0, 0, 0});
    a.pressureForce.assign(a.pressureByList ? faceTotal + 1 : 0, Float4{0, 0, 0, 0});
    for (auto* v : {&a.centroidY, &a.area}) v->assign(faceTotal, 0.0f);
    arrays_ = std::move(a);

    view_ = StepView{body_.nodeStore.data(),
                     nodeCount,
                     body_.triangleStore.data(),
                     triangleCount,
                     springCount,
                     arrays_.springA.data(),
                     arrays_.springB.data(),
                     arrays_.restLength.data(),
                     arrays_.linearStiffness.data(),
                     arrays_.quadraticStiffness.data(),
                     arrays_.cornerA.data(),
                     arrays_.cornerB.data(),
                     arrays_.cornerC.data(),
                     arrays_.adjacencyStart.data(),
                     arrays_.adjacency.data(),
                     arrays_.adjacencyWidth,
                     arrays_.adjacencyPadded.data(),
                     arrays_.position.data(),
                     arrays_.force.data(),
                     arrays_.faceNormal.data(),
                     arrays_.pressureByList,
                     arrays_.pressureForce.data(),
                     arrays_.centroidY.data(),
                     arrays_.area.data()};
}

// The element phases run the loops of StepKernels.h over the whole body.
// They read node positions from the nodes themselves at the start of each
// step, so whatever changed a node between steps is seen.

// Each node's force sum starts from what its accumulator holds: the contact
// forces of the last step.
void Scene::gatherNodes() { stepKernels().gatherNodes(view_); }

void Scene::applySpringForces() { stepKernels().springForces(view_); }

void Scene::measureVolume() { volume = stepKernels().faceGeometry(view_); }

void Scene::applyPressureForces() {
    // Ideal gas at constant temperature: inside pressure ~ amount / volume.
    const float inside = gasConstant * pressure * variant.gasFactor / volume;
    stepKernels().pressureForces(view_, inside, variant.outsideFactor);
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

// Contacts in the order of one ball at a time over all nodes, then against
// the later balls, give each ball's force this order of terms: pushes from
// lower-numbered balls, its node contacts in node order, its pushes on
// higher-numbered balls. Ball positions do not change during the contacts,
// so the ball-ball terms can be taken before and after a single pass over
// the nodes in which every node meets all balls in turn.
void Scene::pushFromEarlierBalls() {
    for (int k = 1; k < ballCount; ++k) {
        for (int i = 0; i < k; ++i) {
            Vec3 collisionForce;
            if (balls[i]->contactForce(*balls[k], collisionForce)) balls[k]->force.add(collisionForce);
        }
    }
}

void Scene::pushOnLaterBalls() {
    for (int i = 0; i < ballCount; ++i) {
        for (int k = i + 1; k < ballCount; ++k) {
            Vec3 collisionForce;
            if (balls[i]->contactForce(*balls[k], collisionForce)) {
                collisionForce.scale(-1.0f);
                balls[i]->force.add(collisionForce);
            }
        }
    }
}

// Every node takes its normal, gravity and the floor bounce and moves; with
// falling balls it then meets every ball in turn.
void Scene::moveNodes(bool withBalls) {
    BallsToMeet meeting{0, nullptr, nullptr, nullptr, nullptr, meetBalls, this};
    float x[kBallCapacity], y[kBallCapacity], z[kBallCapacity], clearance[kBallCapacity];
    if (withBalls) {
        for (int b = 0; b < ballCount; ++b) {
            x[b] = balls[b]->position.x;
            y[b] = balls[b]->position.y;
            z[b] = balls[b]->position.z;
            // Nodes at least this far (squared) are certainly outside the
            // ball; nearer ones take Ball::collideNode's exact test.
            const float r = balls[b]->radius * 1.01f;
            clearance[b] = r * r;
        }
        meeting = BallsToMeet{ballCount, x, y, z, clearance, meetBalls, this};
    }
    stepKernels().moveNodes(view_, kTimeStep, meeting);
}

// Ball::collideNode of every ball in turn, node after node.
void Scene::meetBalls(void* context, Node* first, int count) {
    const Scene& scene = *static_cast<const Scene*>(context);
    for (Node* node = first; node != first + count; ++node) {
        for (int b = 0; b < scene.ballCount; ++b) {
            Ball& ball = *scene.balls[b];
            Vec3 distance;
            distance.setDifference(node->position, ball.position);
            const float s = distance.lengthSquared();
            const float r = ball.radius * 1.01f;
            if (s >= r * r && s < 1e20f) continue;
            ball.collideNode(node);
        }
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
        case 'a':
            scene.inflating = !scene.inflating;
            return true;
        case 'e':  // the kicks address fixed node numbers; a smaller body has no such node
            if (scene.nodeCount > 55) scene.nodes[55]->velocity.x += 2.0f;
            return true;
        case 'g':
            if (scene.variant.ballKind == BallKind::Falling)
                scene.addBall();
            else
                scene.resetBall();
            return true;
        case 'm':
            scene.showMesh = !scene.showMesh;
            return true;
        case 'n':
            scene.showNodes = !scene.showNodes;
            return true;
        case 'r':
            if (scene.nodeCount > 12) scene.nodes[12]->velocity.y += 2.0f;
            return true;
        case 's':
            scene.smoothSurface = !scene.smoothSurface;
            return true;
        case 't':
            scene.showTriangles = !scene.showTriangles;
            return true;
        default:
            return false;
    }
}
