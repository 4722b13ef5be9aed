#include "web/Playground.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/Keyboard.h"
#include "io/MeshParser.h"
#include "tools/MeshGenerator.h"

namespace web {

void ModelClock::slower() { speed = std::max(speed / 2.0, kSlowest); }
void ModelClock::faster() { speed = std::min(speed * 2.0, kFastest); }

int ModelClock::stepsDue(double seconds) {
    if (seconds > 0.0) owed_ += seconds * kStepsPerSecond * speed;
    const int due = static_cast<int>(std::floor(owed_));
    if (due > kMaxStepsPerFrame) {
        owed_ = 0.0;  // fall behind: the time over the cap is dropped
        return kMaxStepsPerFrame;
    }
    owed_ -= due;
    return due;
}

float kineticEnergy(const Scene& scene) {
    double energy = 0.0;
    for (const Node& n : scene.nodes()) energy += 0.5 * n.mass * n.velocity.lengthSquared();
    return static_cast<float>(energy);
}

Playground::Playground(const SceneVariant& variant, Body body, std::string bodyName)
    : scene_(std::make_unique<Scene>(variant, std::move(body))), bodyName_(std::move(bodyName)) {}

bool Playground::loadMesh(std::string_view text, const std::string& name, std::string& error) {
    MeshParse parsed = parseMesh(text, name);
    if (!parsed.body) {
        error = parsed.error;
        return false;
    }
    release();
    scene_->setBody(std::move(*parsed.body));
    bodyName_ = name;
    ++bodyRevision_;
    restart();
    return true;
}

bool Playground::generateShape(const std::string& shape, int level, double size, std::string& error) {
    BodyMesh mesh;
    if (!makeShape(shape, level, mesh, size)) {
        error = "unknown shape '" + shape + "'";
        return false;
    }
    // The generator's gas grows with the surface, as `wobble mesh generate
    // --size` leaves to the user: the body keeps its shape at any size.
    mesh.gas = static_cast<float>(mesh.gas * size * size);
    return loadMesh(writeMeshText(mesh), shape + " level " + std::to_string(level), error);
}

void Playground::setMaterial(const Material& material) {
    std::string error;
    // The body's own text parsed again: the same nodes, springs and faces,
    // built with the new material (its bending springs, masses and substeps).
    const std::string name = bodyName_;
    Body body = scene_->body();
    body.material = material;
    if (!loadMesh(bodyMeshText(body), name, error)) guardMessage_ = error;
}

std::string Playground::meshText() const { return bodyMeshText(scene_->body()); }

void Playground::setVariant(const SceneVariant& variant) {
    release();
    Body body = scene_->body();
    scene_ = std::make_unique<Scene>(variant, std::move(body));
    ++bodyRevision_;
    restart();
}

void Playground::setPaused(bool paused) {
    paused_ = paused;
    clock_.restart();
}

void Playground::stepOnce() {
    if (blownUpAt_ < 0) stepGuarded();
}

void Playground::reset() {
    release();
    scene_->reset();
    restart();
}

void Playground::restart() {
    steps_ = 0;
    modelTime_ = 0.0;
    blownUpAt_ = -1;
    guardMessage_.clear();
    history_.clear();
    clock_.restart();
}

void Playground::dropBall() { applySceneKey(*scene_, 'g'); }

bool Playground::key(unsigned char key) {
    switch (key) {
        case ' ':
            togglePause();
            return true;
        case '.':
            if (paused_) stepOnce();
            return paused_;
        case kKeyBackspace:
            reset();
            return true;
        case '[':
            clock_.slower();
            return true;
        case ']':
            clock_.faster();
            return true;
        case 'c':
            camera_ = Camera();
            pan_ = {0.0f, 0.0f, 0.0f};
            return true;
        case 'q':
            return false;  // q quits the desktop programs; a page is closed by its tab
        default:
            return applyKey(key, camera_, *scene_) != KeyEffect::None;
    }
}

bool Playground::grab(int node) {
    release();
    if (node < 0 || node >= scene_->nodeCount()) return false;
    Node& n = scene_->nodes()[node];
    if (n.fixed) return false;  // pinned to the floor
    grabbed_ = node;
    grabTarget_ = n.position;
    holdGrabbed();
    return true;
}

void Playground::moveGrab(const Vec3& at) {
    if (grabbed_ < 0) return;
    grabTarget_ = at;
    holdGrabbed();
}

void Playground::release() {
    if (grabbed_ < 0) return;
    if (grabbed_ < scene_->nodeCount()) scene_->nodes()[grabbed_].fixed = false;
    grabbed_ = -1;
}

void Playground::holdGrabbed() {
    // A held node is pinned where the pointer is: the step leaves a pinned
    // node where it is, while its springs pull the rest of the body after it.
    Node& n = scene_->nodes()[grabbed_];
    n.fixed = true;
    n.position = grabTarget_;
    n.velocity.clear();
}

void Playground::advance(double seconds) {
    const int due = clock_.stepsDue(seconds);
    if (paused_) return;
    for (int i = 0; i < due && blownUpAt_ < 0; ++i) stepGuarded();
}

void Playground::stepGuarded() {
    if (grabbed_ >= 0) holdGrabbed();
    scene_->step();
    ++steps_;
    modelTime_ += scene_->tuning().timeStep;
    history_.push_back({steps_, scene_->volume, kineticEnergy(*scene_)});
    if (history_.size() > kHistoryLength) history_.pop_front();
    if (!scene_->isFinite()) {
        // The guard: a body whose numbers are lost is stopped where it is,
        // so the user sees what happened and can reset or load another.
        blownUpAt_ = steps_;
        paused_ = true;
        guardMessage_ = "The body blew up at step " + std::to_string(steps_) +
                        " (its numbers are no longer finite): reset, or choose a smaller time step or more substeps.";
    }
}

Readout Playground::readout() const {
    const Scene& s = *scene_;
    Readout r;
    r.step = steps_;
    r.modelTime = modelTime_;
    r.nodes = s.nodeCount();
    r.springs = s.springCount();
    r.triangles = s.triangleCount();
    r.balls = s.variant.ballKind == BallKind::Heavy ? 1 : s.ballCount();
    r.volume = s.volume;
    r.pressure = s.pressure;
    r.insidePressure = s.insidePressure();
    r.kineticEnergy = history_.empty() ? 0.0f : history_.back().kineticEnergy;
    r.finite = s.isFinite();
    r.paused = paused_;
    r.inflating = s.inflating;
    r.grabbed = grabbed_;
    r.blownUpAt = blownUpAt_;
    return r;
}

}  // namespace web
