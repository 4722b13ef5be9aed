#include "playground/Script.h"

#include <cmath>

namespace playground {

void pullTowards(Scene& scene, int node, const Vec3& target) {
    if (node < 0 || node >= scene.nodeCount()) return;
    Node& n = scene.nodes()[node];
    if (n.fixed) return;
    // Implicit Euler of a critically damped spring per unit of mass:
    // v' = (v + dt w^2 (target - x)) / (1 + 2 w dt + w^2 dt^2).
    const float w = kGrabFrequency * scene.tuning().timeStep;  // the step's share of the frequency
    const float dt = scene.tuning().timeStep;
    const float denominator = 1.0f + 2.0f * w + w * w;
    Vec3 gap = target;
    gap.subtract(n.position);
    const float pull = w * w / dt;
    n.velocity.x = (n.velocity.x + pull * gap.x) / denominator;
    n.velocity.y = (n.velocity.y + pull * gap.y) / denominator;
    n.velocity.z = (n.velocity.z + pull * gap.z) / denominator;
}

double settingValue(const Scene& scene, const std::string& name) {
    const SceneTuning& t = scene.tuning();
    if (name == "gas") return scene.gasConstant;
    if (name == "timeStep") return t.timeStep;
    if (name == "substeps") return t.substeps;
    if (name == "drag") return t.drag;
    if (name == "nodeGravity") return t.nodeGravity;
    if (name == "ballGravity") return t.ballGravity;
    if (name == "stiffnessScale") return t.stiffnessScale;
    if (name == "ballRadius") return t.ballRadius;
    if (name == "ballMass") return t.ballMass;
    return 0.0;
}

bool applySetting(Scene& scene, const std::string& name, double value) {
    const float v = static_cast<float>(value);
    if (name == "gas") {
        scene.gasConstant = v;
        return true;
    }
    SceneTuning t = scene.tuning();
    if (name == "timeStep")
        t.timeStep = v;
    else if (name == "substeps")
        t.substeps = value < 1.0 ? 1 : static_cast<int>(value);
    else if (name == "drag")
        t.drag = v;
    else if (name == "nodeGravity")
        t.nodeGravity = v;
    else if (name == "ballGravity")
        t.ballGravity = v;
    else if (name == "stiffnessScale")
        t.stiffnessScale = v;
    else if (name == "ballRadius")
        t.ballRadius = v;
    else if (name == "ballMass")
        t.ballMass = v;
    else
        return false;
    scene.setTuning(t);
    return true;
}

void dropBallAt(Scene& scene, const Vec3& at) {
    if (scene.variant().ballKind == BallKind::Heavy) {
        scene.resetBall();
        scene.heavyBall().position = at;
        return;
    }
    const int before = scene.ballCount();
    scene.addBall();
    if (scene.ballCount() > before) {
        Ball& ball = scene.balls()[scene.ballCount() - 1];
        ball.position = at;
        ball.velocity.clear();
    }
}

void applyEvent(Scene& scene, const SceneEvent& e, Hold& hold) {
    const Vec3 at(e.x, e.y, e.z);
    switch (e.kind) {
        case EventKind::Key:
            applySceneKey(scene, e.key);
            break;
        case EventKind::Grab:
            hold = Hold();
            if (e.node >= 0 && e.node < scene.nodeCount() && !scene.nodes()[e.node].fixed) hold = {e.node, at};
            break;
        case EventKind::Hold:
            if (hold.node >= 0) hold.target = at;
            break;
        case EventKind::Release:
            hold = Hold();
            break;
        case EventKind::Set:
            applySetting(scene, e.name, e.value);
            break;
        case EventKind::Drop:
            dropBallAt(scene, at);
            break;
        case EventKind::Reset:
            hold = Hold();
            scene.reset();
            break;
        case EventKind::End:
            break;
    }
}

void beforeStep(Scene& scene, const Hold& hold) {
    if (hold.node >= 0) pullTowards(scene, hold.node, hold.target);
}

void EventPlayer::applyDue(Scene& scene, long long done) {
    while (next_ < events_.size() && events_[next_].step <= done) applyEvent(scene, events_[next_++], hold_);
}

void EventPlayer::applyRest(Scene& scene) {
    while (next_ < events_.size()) applyEvent(scene, events_[next_++], hold_);
}

}  // namespace playground
