#include "Scene.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "Physics.h"

SceneTuning startTuning(const SceneVariant& variant, const Material& material) {
    return {material.timeStep,  material.substeps, material.drag, physics::kNodeGravity, variant.ballGravity, 1.0f,
            variant.ballRadius, variant.ballMass};
}

Scene::Scene(const SceneVariant& v, Body body, RandomSource random)
    : variant(v),
      body_(std::move(body)),
      tuning_(startTuning(v, body_.material)),
      startRandom_(random),
      random_(random) {
    balls_.reserve(kBallLimit);  // stepping never allocates
    reset();
}

void Scene::setBody(Body body) {
    body_ = std::move(body);
    reset();
}

void Scene::reset() {
    tuning_ = startTuning(variant, body_.material);
    buildElements();
    gasConstant = body_.gas;
    volume = 0.0f;  // the first step sums it before anything reads it
    showMesh = false;
    showTriangles = true;
    showNodes = false;
    smoothSurface = variant.smoothSurface;
    showBalls = true;
    inflating = variant.inflating;
    pressure = variant.startPressure;
    random_ = startRandom_;
    balls_.clear();
    heavyBall_ = Node(kHeavyBallStartX, kHeavyBallHeight, 0.0f);
    ballRadius_ = 0.0f;
    if (variant.ballKind == BallKind::Falling) {
        addBall();  // a scene always starts with one ball
    } else {
        heavyBall_.mass = tuning_.ballMass;
        ballRadius_ = tuning_.ballRadius;
    }
}

void Scene::setTuning(const SceneTuning& tuning) {
    const bool stiffer = tuning.stiffnessScale != tuning_.stiffnessScale;
    tuning_ = tuning;
    if (tuning_.substeps < 1) tuning_.substeps = 1;
    if (stiffer) applySpringStiffness();
    for (Ball& ball : balls_) {
        ball.radius = tuning_.ballRadius;
        ball.mass = tuning_.ballMass;
    }
    if (variant.ballKind == BallKind::Heavy) {
        heavyBall_.mass = tuning_.ballMass;
        ballRadius_ = tuning_.ballRadius;
    }
}

// Both stiffnesses of every spring, the body's times the scale: the same
// bits as the body's at scale 1.
void Scene::applySpringStiffness() {
    const float scale = tuning_.stiffnessScale;
    for (std::size_t i = 0; i < springs_.size(); ++i) {
        const Body::Link& link = body_.springs[i];
        springs_[i].linearStiffness = link.linearStiffness * scale;
        springs_[i].quadraticStiffness = link.quadraticStiffness * scale;
        arrays_.linearStiffness[i] = springs_[i].linearStiffness;
        arrays_.quadraticStiffness[i] = springs_[i].quadraticStiffness;
    }
}

// The elements in the body's order, their pointers into the scene's own
// arrays, which keep their places until the next reset.
void Scene::buildElements() {
    const Body& b = body_;
    nodes_.clear();
    nodes_.reserve(b.positions.size());
    for (std::size_t i = 0; i < b.positions.size(); ++i) {
        Node& n = nodes_.emplace_back(b.positions[i].x, b.positions[i].y, b.positions[i].z);
        n.position = b.positions[i];
        n.fixed = b.pinned[i] != 0;
        n.mass = b.masses[i];
    }
    springs_.clear();
    springs_.reserve(b.springs.size());
    for (const Body::Link& s : b.springs)
        springs_.emplace_back(&nodes_[s.a], &nodes_[s.b], s.restLength, s.linearStiffness, s.quadraticStiffness);
    triangles_.clear();
    triangles_.reserve(b.faces.size());
    for (const Body::Face& f : b.faces) triangles_.emplace_back(&nodes_[f.a], &nodes_[f.b], &nodes_[f.c]);
    adjacency_.clear();
    adjacency_.reserve(b.lists.size());
    for (int face : b.lists) adjacency_.push_back(&triangles_[face]);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        Node& n = nodes_[i];
        n.adjacentCount = b.listStart[i + 1] - b.listStart[i];
        n.adjacentTriangles = n.adjacentCount ? adjacency_.data() + b.listStart[i] : nullptr;
        n.computeNormal();  // so a frame drawn before the first step is shaded
    }
    buildStepArrays();
}

// The pressure ramps once per step; the rest of the step runs once per
// substep (once in the shipped material).
void Scene::step() {
    rampPressure();
    for (int s = 0; s < tuning_.substeps; ++s) {
        if (variant.ballKind == BallKind::Falling)
            substepFallingBalls();
        else
            substepHeavyBall();
    }
}

// Falling balls touch the body after everything has moved; their contact
// forces wait in the accumulators and act in the next step.
void Scene::substepFallingBalls() {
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
void Scene::substepHeavyBall() {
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
    const Node* base = nodes_.data();
    const int springCount = this->springCount(), triangleCount = this->triangleCount(), nodeCount = this->nodeCount();
    const std::size_t springTotal = padded(springCount), faceTotal = padded(triangleCount);
    // Padding entries name node 0; their results are never used.
    a.springA.assign(springTotal, 0);
    a.springB.assign(springTotal, 0);
    a.restLength.assign(springTotal, 1.0f);
    a.linearStiffness.assign(springTotal, 0.0f);
    a.quadraticStiffness.assign(springTotal, 0.0f);
    for (int i = 0; i < springCount; ++i) {
        const Spring& s = springs_[i];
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
        const Triangle& t = triangles_[i];
        a.cornerA[i] = static_cast<int>((t.nodeA - base) * sizeof(Float4));
        a.cornerB[i] = static_cast<int>((t.nodeB - base) * sizeof(Float4));
        a.cornerC[i] = static_cast<int>((t.nodeC - base) * sizeof(Float4));
    }
    const Triangle* faceBase = triangles_.data();
    a.adjacencyStart.assign(1, 0);
    for (int i = 0; i < nodeCount; ++i) {
        const Node& n = nodes_[i];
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

    view_ = StepView{nodes_.data(),
                     nodeCount,
                     triangles_.data(),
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

float Scene::insidePressure() const {
    return physics::insidePressure(gasConstant, pressure, variant.gasFactor, volume);
}

void Scene::applyPressureForces() { stepKernels().pressureForces(view_, insidePressure(), variant.outsideFactor); }

void Scene::moveFallingBalls() {
    for (int i = 0; i < ballCount(); ++i) {
        balls_[i].applyGravity(tuning_.ballGravity);
        balls_[i].integrate(substepTime());
        if (balls_[i].position.length() > kEscapeRadius) removeBall(i);
        // The index is not stepped back: a ball moved into slot i by the
        // removal skips this step's integration, and its leftover contact
        // forces are dropped.
        if (i < ballCount()) balls_[i].force.clear();
    }
}

// Contacts in the order of one ball at a time over all nodes, then against
// the later balls, give each ball's force this order of terms: pushes from
// lower-numbered balls, its node contacts in node order, its pushes on
// higher-numbered balls. Ball positions do not change during the contacts,
// so the ball-ball terms can be taken before and after a single pass over
// the nodes in which every node meets all balls in turn.
void Scene::pushFromEarlierBalls() {
    for (int k = 1; k < ballCount(); ++k) {
        for (int i = 0; i < k; ++i) {
            Vec3 collisionForce;
            if (balls_[i].contactForce(balls_[k], collisionForce)) balls_[k].force.add(collisionForce);
        }
    }
}

void Scene::pushOnLaterBalls() {
    for (int i = 0; i < ballCount(); ++i) {
        for (int k = i + 1; k < ballCount(); ++k) {
            Vec3 collisionForce;
            if (balls_[i].contactForce(balls_[k], collisionForce)) balls_[i].force.subtract(collisionForce);
        }
    }
}

namespace {

/// Nodes at least this many radii from a ball's centre are certainly outside
/// it; only nearer ones take the ball's exact test. The margin covers the
/// rounding of the squared distance against that of the exact test.
constexpr float kClearanceRadii = 1.01f;

}  // namespace

// Every node takes its normal, gravity and the floor bounce and moves; with
// falling balls it then meets every ball in turn.
void Scene::moveNodes(bool withBalls) {
    BallsToMeet meeting{0, nullptr, nullptr, nullptr, nullptr, meetBalls, this};
    float x[kBallLimit], y[kBallLimit], z[kBallLimit], clearance[kBallLimit];
    if (withBalls) {
        for (int b = 0; b < ballCount(); ++b) {
            x[b] = balls_[b].position.x;
            y[b] = balls_[b].position.y;
            z[b] = balls_[b].position.z;
            const float r = balls_[b].radius * kClearanceRadii;
            clearance[b] = r * r;
        }
        meeting = BallsToMeet{ballCount(), x, y, z, clearance, meetBalls, this};
    }
    const physics::NodeMotion motion{substepTime(), tuning_.drag, tuning_.nodeGravity};
    stepKernels().moveNodes(view_, motion, meeting);
}

// Ball::collideNode of every ball in turn, node after node. A squared
// distance at the length limit reads as length 0 in the exact test, which
// then counts the node as inside: such nodes take the exact test too.
void Scene::meetBalls(void* context, Node* first, int count) {
    Scene& scene = *static_cast<Scene*>(context);
    for (Node* node = first; node != first + count; ++node) {
        for (Ball& ball : scene.balls_) {
            Vec3 distance;
            distance.setDifference(node->position, ball.position);
            const float s = distance.lengthSquared();
            const float r = ball.radius * kClearanceRadii;
            if (s >= r * r && s < physics::kLengthSquaredLimit) continue;
            ball.collideNode(node, scene.variant.contactStiffness);
        }
    }
}

// Every node inside the heavy ball is put onto its surface (pinned or not)
// and pushed out; the ball takes the opposite force. The squared distance
// decides, so the many nodes outside cost no square root.
void Scene::pressHeavyBall() {
    const float radius = ballRadius_;
    for (Node& node : nodes_) {
        Vec3 distance;
        distance.setDifference(node.position, heavyBall_.position);
        const float s = distance.lengthSquared();
        if (!(radius * radius > s)) continue;
        const physics::BallPush push =
            physics::pushOutOfBall(heavyBall_.position.x, heavyBall_.position.y, heavyBall_.position.z, radius,
                                   variant.contactStiffness, distance.x, distance.y, distance.z, std::sqrt(s));
        node.position.set(push.px, push.py, push.pz);
        const Vec3 onBall(push.fx, push.fy, push.fz);
        heavyBall_.force.add(onBall);
        node.force.subtract(onBall);
    }
}

void Scene::moveHeavyBall() {
    // The heavy ball bounces when its centre is one radius above the floor.
    heavyBall_.applyGravity(ballRadius_, tuning_.ballGravity);
    heavyBall_.integrate(substepTime());
    heavyBall_.force.clear();
}

void Scene::addBall() {
    if (variant.ballKind != BallKind::Falling || ballCount() >= kBallLimit) return;
    balls_.emplace_back(random_, tuning_.ballRadius, tuning_.ballMass);
}

void Scene::removeBall(int index) {
    balls_[index] = balls_.back();
    balls_.pop_back();
}

void Scene::resetBall() {
    if (variant.ballKind != BallKind::Heavy) return;
    heavyBall_.position.set(0.0f, kHeavyBallHeight, 0.0f);
    heavyBall_.velocity.clear();
}

namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool finite(const Node& n) { return finite(n.position) && finite(n.velocity) && finite(n.force); }

}  // namespace

bool Scene::isFinite() const {
    if (!std::isfinite(volume) || !std::isfinite(pressure)) return false;
    for (const Node& n : nodes_)
        if (!finite(n)) return false;
    for (const Ball& b : balls_)
        if (!finite(b)) return false;
    return variant.ballKind != BallKind::Heavy || finite(heavyBall_);
}

bool applySceneKey(Scene& scene, unsigned char key) {
    switch (key) {
        case 'a':
            scene.inflating = !scene.inflating;
            return true;
        case 'e':
            if (scene.nodeCount() > kSideKickNode) scene.nodes()[kSideKickNode].velocity.x += kKickSpeed;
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
            if (scene.nodeCount() > kUpKickNode) scene.nodes()[kUpKickNode].velocity.y += kKickSpeed;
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
