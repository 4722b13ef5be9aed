#include "Scene.h"

#include <cmath>
#include <cstddef>

#include "Lanes.h"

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
    gatherForces();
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
    gatherForces();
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

// The element loops below do what Spring::applyForce, Triangle::update,
// Triangle::addVolume, Triangle::applyPressure and the node operations do,
// operation for operation and in the same order, four springs or faces at a
// time; every force is added to a node's sum in the same order as one
// element at a time would add it, so the results are the same to the bit.
// Node positions are read from the nodes themselves, so whatever changes a
// node between steps is seen.

namespace {

static_assert(offsetof(Node, velocity) == offsetof(Node, position) + sizeof(Vec3),
              "a 16-byte load at a node's position stays inside the node");
static_assert(offsetof(Triangle, centroid) == offsetof(Triangle, normal) + sizeof(Vec3),
              "a 16-byte store at a face's normal writes normal and centroid.x");

/// x, y and z of the four nodes, each from one 16-byte load.
struct Corners {
    Lanes x, y, z;
    Corners(const Node* base, const int* index) {
        Lanes w;
        x = Lanes::loadu(&base[index[0]].position.x);
        y = Lanes::loadu(&base[index[1]].position.x);
        z = Lanes::loadu(&base[index[2]].position.x);
        w = Lanes::loadu(&base[index[3]].position.x);
        transpose(x, y, z, w);
    }
};

/// safeSqrt lane by lane: 0 for negative input and above 1e20 (the float
/// 1e20f is the smallest above the double 1e20).
Lanes safeSqrtLanes(Lanes v) {
    const Lanes outside = less(v, Lanes::zero()) | lessEqual(Lanes::all(1e20f), v);
    return select(outside, Lanes::zero(), sqrt(v));
}

/// Vec3::normalize of (x, y, z) whose safe length is `length`.
void normalizeLanes(Lanes& x, Lanes& y, Lanes& z, Lanes length) {
    const Lanes isZero = equal(length, Lanes::zero());
    const Lanes inverse = Lanes::all(1.0f) / length;
    x = select(isZero, Lanes::zero(), x * inverse);
    y = select(isZero, Lanes::all(-1.0f), y * inverse);
    z = select(isZero, Lanes::zero(), z * inverse);
}

void addTo(Float4& sum, Lanes value) { (Lanes::load(&sum.x) + value).store(&sum.x); }

/// Room for `count` elements in whole blocks of four.
std::size_t padded(int count) { return (static_cast<std::size_t>(count) + 3) & ~std::size_t{3}; }

}  // namespace

void Scene::buildStepArrays() {
    StepArrays a;
    const Node* base = body_.nodeStore.data();
    const std::size_t springTotal = padded(springCount), faceTotal = padded(triangleCount);
    // Padding lanes repeat element 0; their results are never used.
    a.springA.assign(springTotal, 0);
    a.springB.assign(springTotal, 0);
    a.restLength.assign(springTotal, 1.0f);
    a.linearStiffness.assign(springTotal, 0.0f);
    a.quadraticStiffness.assign(springTotal, 0.0f);
    for (int i = 0; i < springCount; ++i) {
        const Spring& s = *springs[i];
        a.springA[i] = static_cast<int>(s.nodeA - base);
        a.springB[i] = static_cast<int>(s.nodeB - base);
        a.restLength[i] = s.restLength;
        a.linearStiffness[i] = s.linearStiffness;
        a.quadraticStiffness[i] = s.quadraticStiffness;
    }
    a.cornerA.assign(faceTotal, 0);
    a.cornerB.assign(faceTotal, 0);
    a.cornerC.assign(faceTotal, 0);
    for (int i = 0; i < triangleCount; ++i) {
        const Triangle& t = *triangles[i];
        a.cornerA[i] = static_cast<int>(t.nodeA - base);
        a.cornerB[i] = static_cast<int>(t.nodeB - base);
        a.cornerC[i] = static_cast<int>(t.nodeC - base);
    }
    const Triangle* faceBase = body_.triangleStore.data();
    a.adjacencyStart.assign(1, 0);
    for (int i = 0; i < nodeCount; ++i) {
        const Node& n = *nodes[i];
        for (int k = 0; k < n.adjacentCount; ++k)
            a.adjacency.push_back(static_cast<int>(n.adjacentTriangles[k] - faceBase));
        a.adjacencyStart.push_back(static_cast<int>(a.adjacency.size()));
    }
    a.force.assign(static_cast<std::size_t>(nodeCount), Float4{0, 0, 0, 0});
    a.faceNormal.assign(faceTotal, Float4{0, 0, 0, 0});
    for (auto* v : {&a.normalX, &a.normalY, &a.normalZ, &a.centroidY, &a.area}) v->assign(faceTotal, 0.0f);
    arrays_ = std::move(a);
}

// Each node's sum starts from what its accumulator holds: the contact
// forces of the last step.
void Scene::gatherForces() {
    Float4* force = arrays_.force.data();
    const Node* base = body_.nodeStore.data();
    for (int i = 0; i < nodeCount; ++i) force[i] = Float4{base[i].force.x, base[i].force.y, base[i].force.z, 0.0f};
}

void Scene::applySpringForces() {
    const StepArrays& a = arrays_;
    const Node* base = body_.nodeStore.data();
    Float4* force = arrays_.force.data();
    for (int i = 0; i < springCount; i += 4) {
        const Corners pa(base, &a.springA[i]), pb(base, &a.springB[i]);
        // springForce = B - A, normalized; its length against the rest length.
        Lanes dx = pb.x - pa.x, dy = pb.y - pa.y, dz = pb.z - pa.z;
        const Lanes length = safeSqrtLanes(dx * dx + dy * dy + dz * dz);
        normalizeLanes(dx, dy, dz, length);
        const Lanes extension = length - Lanes::loadu(&a.restLength[i]);
        const Lanes magnitude = extension * Lanes::loadu(&a.linearStiffness[i]) +
                                abs(extension) * extension * Lanes::loadu(&a.quadraticStiffness[i]);
        Lanes f0 = dx * magnitude, f1 = dy * magnitude, f2 = dz * magnitude, f3 = Lanes::zero();
        transpose(f0, f1, f2, f3);
        const Lanes springForce[4] = {f0, f1, f2, f3};
        const int count = springCount - i < 4 ? springCount - i : 4;
        for (int k = 0; k < count; ++k) {
            addTo(force[a.springA[i + k]], springForce[k]);
            addTo(force[a.springB[i + k]], springForce[k] * Lanes::all(-1.0f));
        }
    }
}

void Scene::measureVolume() {
    StepArrays& a = arrays_;
    const Node* base = body_.nodeStore.data();
    Triangle* faces = body_.triangleStore.data();
    float sum = 0.0f;
    for (int i = 0; i < triangleCount; i += 4) {
        const Corners pa(base, &a.cornerA[i]), pb(base, &a.cornerB[i]), pc(base, &a.cornerC[i]);
        // normal = (A - B) x (C - A); area = |normal| / 2; centroid = (A + B + C) / 3.
        const Lanes e1x = pa.x - pb.x, e1y = pa.y - pb.y, e1z = pa.z - pb.z;
        const Lanes e2x = pc.x - pa.x, e2y = pc.y - pa.y, e2z = pc.z - pa.z;
        Lanes nx = e1y * e2z - e2y * e1z, ny = e1z * e2x - e2z * e1x, nz = e1x * e2y - e2x * e1y;
        const Lanes length = safeSqrtLanes(nx * nx + ny * ny + nz * nz);
        const Lanes area = length / Lanes::all(2.0f);
        normalizeLanes(nx, ny, nz, length);
        const Lanes third = Lanes::all(1.0f / 3.0f);
        const Lanes cx = (pa.x + pb.x + pc.x) * third, cy = (pa.y + pb.y + pc.y) * third,
                    cz = (pa.z + pb.z + pc.z) * third;
        const Lanes share = ny * cy * area;  // this face's share of the volume

        nx.storeu(&a.normalX[i]);
        ny.storeu(&a.normalY[i]);
        nz.storeu(&a.normalZ[i]);
        cy.storeu(&a.centroidY[i]);
        area.storeu(&a.area[i]);
        Lanes r0 = nx, r1 = ny, r2 = nz, r3 = cx;
        transpose(r0, r1, r2, r3);
        const Lanes rows[4] = {r0, r1, r2, r3};
        const int count = triangleCount - i < 4 ? triangleCount - i : 4;
        for (int k = 0; k < count; ++k) {
            Triangle& t = faces[i + k];
            rows[k].storeu(&t.normal.x);  // normal and centroid.x
            t.centroid.y = cy.lane(k);
            t.centroid.z = cz.lane(k);
            t.area = area.lane(k);
            a.faceNormal[i + k] = Float4{t.normal.x, t.normal.y, t.normal.z, 0.0f};
            sum += share.lane(k);
        }
    }
    volume = sum;
}

void Scene::applyPressureForces() {
    const StepArrays& a = arrays_;
    Float4* force = arrays_.force.data();
    // Ideal gas at constant temperature: inside pressure ~ amount / volume.
    const float inside = gasConstant * pressure * variant.gasFactor / volume;
    for (int i = 0; i < triangleCount; i += 4) {
        // Air pressure falls linearly with height and vanishes above height 8.
        Lanes outside = Lanes::all(variant.outsideFactor) *
                        (Lanes::all(Triangle::kFloorPressure) -
                         Lanes::loadu(&a.centroidY[i]) / Lanes::all(Triangle::kHeightScale));
        outside = select(less(outside, Lanes::zero()), Lanes::zero(), outside);
        const Lanes share = (Lanes::all(inside) - outside) * Lanes::loadu(&a.area[i]) / Lanes::all(3.0f);
        Lanes f0 = Lanes::loadu(&a.normalX[i]) * share, f1 = Lanes::loadu(&a.normalY[i]) * share,
              f2 = Lanes::loadu(&a.normalZ[i]) * share, f3 = Lanes::zero();
        transpose(f0, f1, f2, f3);
        const Lanes pressureForce[4] = {f0, f1, f2, f3};
        const int count = triangleCount - i < 4 ? triangleCount - i : 4;
        for (int k = 0; k < count; ++k) {
            addTo(force[a.cornerA[i + k]], pressureForce[k]);
            addTo(force[a.cornerB[i + k]], pressureForce[k]);
            addTo(force[a.cornerC[i + k]], pressureForce[k]);
        }
    }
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

void Scene::moveNodes(bool meetBalls) {
    const StepArrays& a = arrays_;
    Node* base = body_.nodeStore.data();
    const Float4* force = arrays_.force.data();
    const Float4* faceNormal = arrays_.faceNormal.data();
    // A node at least this far (squared) from a ball is certainly outside it;
    // nearer ones take Ball::collideNode's exact test.
    float clear[kBallCapacity];
    for (int b = 0; b < ballCount; ++b) {
        const float r = balls[b]->radius * 1.01f;
        clear[b] = r * r;
    }
    for (int i = 0; i < nodeCount; ++i) {
        Node& node = base[i];
        // Unweighted mean of the adjacent face normals, normalized.
        Lanes sum = Lanes::zero();
        for (int k = a.adjacencyStart[i]; k < a.adjacencyStart[i + 1]; ++k)
            sum = sum + Lanes::load(&faceNormal[a.adjacency[k]].x);
        node.normal.set(sum.lane(0), sum.lane(1), sum.lane(2));
        node.normal.normalize();

        // Gravity, and the floor bounce while moving down.
        Vec3 total(force[i].x, force[i].y, force[i].z);
        Vec3 gravityForce;
        gravityForce.set(0.0f, -Node::kGravity * node.mass, 0.0f);
        total.add(gravityForce);
        if (node.position.y < 0.0f && node.velocity.y < 0.0f) node.velocity.y = -Node::kRestitution * node.velocity.y;
        node.force = total;
        node.integrate(kTimeStep);
        node.force.clear();

        if (!meetBalls) continue;
        for (int b = 0; b < ballCount; ++b) {
            Ball& ball = *balls[b];
            Vec3 distance;
            distance.setDifference(node.position, ball.position);
            const float s = distance.lengthSquared();
            if (s >= clear[b] && s < 1e20f) continue;
            ball.collideNode(&node);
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
