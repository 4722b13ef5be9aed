#include "playground/Playground.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "app/Keyboard.h"
#include "io/MeshParser.h"

namespace playground {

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

// ---------------------------------------------------------------- Recorder

std::unique_ptr<Recorder> Recorder::open(const std::string& fileName, std::string& error) {
    std::FILE* file = std::fopen(fileName.c_str(), "w");
    if (!file) {
        error = "cannot write the record " + fileName + ": " + std::strerror(errno);
        return nullptr;
    }
    std::fputs("# wobble view: what changed the scene, against the steps done (docs/wobble.md)\n", file);
    return std::unique_ptr<Recorder>(new Recorder(file));
}

Recorder::~Recorder() {
    if (file_) std::fclose(file_);
}

void Recorder::comment(const std::string& text) {
    if (file_) std::fprintf(file_, "# %s\n", text.c_str());
}

void Recorder::write(const SceneEvent& event) {
    if (file_) std::fprintf(file_, "%s\n", eventLine(event).c_str());
}

void Recorder::finish(long long steps) {
    if (!file_) return;
    SceneEvent end;
    end.step = steps;
    end.kind = EventKind::End;
    write(end);
    std::fclose(file_);
    file_ = nullptr;
}

// ---------------------------------------------------------------- Playground

Playground::Playground(const SceneVariant& variant, Body body, std::string bodyName)
    : scene_(std::make_unique<Scene>(variant, std::move(body))), bodyName_(std::move(bodyName)) {}

bool Playground::loadMesh(std::string_view text, const std::string& name, std::string& error) {
    MeshParse parsed = parseMesh(text, name);
    if (!parsed.body) {
        error = parsed.error;
        return false;
    }
    setBody(std::move(*parsed.body), name);
    return true;
}

void Playground::setBody(Body body, const std::string& name) {
    finishRecord();  // the record replays with the body it began with
    release();
    scene_->setBody(std::move(body));
    bodyName_ = name;
    ++bodyRevision_;
    restart();
}

bool Playground::setMaterial(const Material& material, std::string& error) {
    // The body's own text parsed again: the same nodes, springs and faces,
    // built with the new material (its bending springs, masses and substeps).
    Body body = scene_->body();
    body.material = material;
    const std::string name = bodyName_;
    return loadMesh(bodyMeshText(body), name, error);
}

std::string Playground::meshText() const { return bodyMeshText(scene_->body()); }

void Playground::setVariant(const SceneVariant& variant) {
    finishRecord();
    release();
    Body body = scene_->body();
    scene_ = std::make_unique<Scene>(variant, std::move(body));
    scene_->setThreads(threads_, threadedNodes_);
    ++bodyRevision_;
    restart();
}

void Playground::record(std::unique_ptr<Recorder> recorder) {
    recorder_ = std::move(recorder);
    recordFrom_ = totalSteps_;
}

void Playground::finishRecord() {
    if (recorder_) recorder_->finish(totalSteps_ - recordFrom_);
}

void Playground::note(const SceneEvent& event) {
    if (!recorder_) return;
    SceneEvent e = event;
    e.step = totalSteps_ - recordFrom_;
    recorder_->write(e);
}

void Playground::noteSetting(const std::string& name) {
    SceneEvent e;
    e.kind = EventKind::Set;
    e.name = name;
    e.value = settingValue(*scene_, name);
    note(e);
}

void Playground::setPaused(bool paused) {
    paused_ = paused;
    clock_.restart();
}

void Playground::stepOnce() {
    if (blownUpAt_ >= 0) return;
    keep(lastGood_);
    stepGuarded(true);
}

void Playground::setThreads(int threads, int fromNodes) {
    threads_ = std::max(threads, 1);
    threadedNodes_ = fromNodes;
    scene_->setThreads(threads_, threadedNodes_);
}

void Playground::reset() {
    release();
    SceneEvent e;
    e.kind = EventKind::Reset;
    note(e);
    scene_->reset();
    restart();
}

void Playground::restart() {
    steps_ = 0;
    modelTime_ = 0.0;
    blownUpAt_ = -1;
    peakEnergy_ = 0.0f;
    guardMessage_.clear();
    history_.clear();
    clock_.restart();
}

void Playground::dropBall() { key('g'); }

void Playground::dropBallAt(const Vec3& at) {
    SceneEvent e;
    e.kind = EventKind::Drop;
    e.x = at.x;
    e.y = at.y;
    e.z = at.z;
    note(e);
    playground::dropBallAt(*scene_, at);
}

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
            return false;  // the shell quits
        default: {
            // A scene key goes to the record as it is; the camera keys do
            // not change the scene.
            const KeyEffect effect = applyKey(key, camera_, *scene_);
            if (effect == KeyEffect::Scene) {
                SceneEvent e;
                e.kind = EventKind::Key;
                e.key = key;
                note(e);
            }
            return effect != KeyEffect::None;
        }
    }
}

void Playground::setTuning(const SceneTuning& tuning) {
    const SceneTuning before = scene_->tuning();
    scene_->setTuning(tuning);
    const SceneTuning& now = scene_->tuning();
    if (now.timeStep != before.timeStep) noteSetting("timeStep");
    if (now.substeps != before.substeps) noteSetting("substeps");
    if (now.drag != before.drag) noteSetting("drag");
    if (now.nodeGravity != before.nodeGravity) noteSetting("nodeGravity");
    if (now.ballGravity != before.ballGravity) noteSetting("ballGravity");
    if (now.stiffnessScale != before.stiffnessScale) noteSetting("stiffnessScale");
    if (now.ballRadius != before.ballRadius) noteSetting("ballRadius");
    if (now.ballMass != before.ballMass) noteSetting("ballMass");
}

void Playground::setSetting(const std::string& name, double value) {
    if (!applySetting(*scene_, name, value)) return;
    noteSetting(name);
}

bool Playground::grab(int node) {
    release();
    if (node < 0 || node >= scene_->nodeCount()) return false;
    const Node& n = std::as_const(*scene_).nodes()[node];
    if (n.fixed) return false;  // pinned to the floor
    hold_ = {node, n.position};
    SceneEvent e;
    e.kind = EventKind::Grab;
    e.node = node;
    e.x = n.position.x;
    e.y = n.position.y;
    e.z = n.position.z;
    note(e);
    return true;
}

void Playground::moveGrab(const Vec3& at) {
    if (hold_.node >= 0) hold_.target = at;
}

void Playground::release() {
    if (hold_.node < 0) return;
    hold_ = Hold();
    SceneEvent e;
    e.kind = EventKind::Release;
    note(e);
}

void Playground::advance(double seconds) {
    const int due = clock_.stepsDue(seconds);
    if (paused_ || due == 0 || blownUpAt_ >= 0) return;
    keep(lastGood_);
    // A large body is judged once per frame, after its steps: reading its
    // elements after every step costs as much as the step.
    const bool eachStep = scene_->nodeCount() < kJudgedEachStepBelow;
    for (int i = 0; i < due && blownUpAt_ < 0; ++i) stepGuarded(eachStep);
    if (!eachStep && blownUpAt_ < 0 && judge()) sample();
}

void Playground::keep(Snapshot& s) const {
    const Scene& scene = *scene_;
    s.nodes.assign(scene.nodes().begin(), scene.nodes().end());
    s.balls.assign(scene.balls().begin(), scene.balls().end());
    s.heavyBall = scene.heavyBall();
    s.volume = scene.volume;
    s.pressure = scene.pressure;
    s.steps = steps_;
    s.modelTime = modelTime_;
}

void Playground::restore(const Snapshot& s) {
    Scene& scene = *scene_;
    std::copy(s.nodes.begin(), s.nodes.end(), scene.nodes().begin());
    while (scene.ballCount() > static_cast<int>(s.balls.size())) scene.removeBall(scene.ballCount() - 1);
    while (scene.ballCount() < static_cast<int>(s.balls.size())) {
        const int before = scene.ballCount();
        scene.addBall();
        if (scene.ballCount() == before) break;
    }
    std::copy(s.balls.begin(), s.balls.begin() + scene.ballCount(), scene.balls().begin());
    scene.heavyBall() = s.heavyBall;
    scene.volume = s.volume;
    scene.pressure = s.pressure;
    steps_ = s.steps;
    modelTime_ = s.modelTime;
    while (!history_.empty() && history_.back().step > steps_) history_.pop_back();
}

double Playground::stableTimeStep() const {
    // An explicit step of a spring between masses m1 and m2 of stiffness k
    // is stable below 2 / sqrt(k / m) for the reduced mass m = m1 m2 / (m1
    // + m2); the stiffness of the body's springs grows with their
    // extension (k1 + 2 k2 |e|), so it is taken as they are stretched now.
    double fastest = 0.0;          // the largest k / m
    const Scene& scene = *scene_;  // read only: the step's arrays stay as they are
    for (const Spring& s : scene.springs()) {
        const Node& a = *s.nodeA;
        const Node& b = *s.nodeB;
        if (a.mass <= 0.0f || b.mass <= 0.0f) continue;
        Vec3 d = b.position;
        d.subtract(a.position);
        const double extension = std::fabs(std::sqrt(double(d.lengthSquared())) - s.restLength);
        const double k = s.linearStiffness + 2.0 * s.quadraticStiffness * extension;
        const double mass = double(a.mass) * b.mass / (double(a.mass) + b.mass);
        if (std::isfinite(k) && k / mass > fastest) fastest = k / mass;
    }
    if (fastest <= 0.0) return std::numeric_limits<double>::infinity();
    return 2.0 / std::sqrt(fastest) * scene.tuning().substeps;
}

void Playground::trip(const std::string& what) {
    blownUpAt_ = steps_ + 1;
    paused_ = true;
    restore(lastGood_);  // the state before this frame's steps
    char estimate[64];
    std::snprintf(estimate, sizeof estimate, "%.3g", stableTimeStep());
    const SceneTuning& t = scene_->tuning();
    char now[64];
    std::snprintf(now, sizeof now, "%.3g", t.timeStep);
    guardMessage_ = "Stopped at step " + std::to_string(blownUpAt_) + ": " + what +
                    ". Showing the last good state kept, step " + std::to_string(steps_) +
                    ". Lower the time step (now " + now + "; about " + estimate +
                    " is stable for this body) or the stiffness scale, or raise the " + "substeps, then reset.";
}

void Playground::stepGuarded(bool judgeEachStep) {
    if (recorder_ && hold_.node >= 0) {
        SceneEvent e;
        e.kind = EventKind::Hold;
        e.x = hold_.target.x;
        e.y = hold_.target.y;
        e.z = hold_.target.z;
        note(e);
    }
    beforeStep(*scene_, hold_);
    scene_->step();
    // The step happened in the record's count whatever the guard says: a replay runs it.
    ++totalSteps_;
    if (judgeEachStep) {
        if (!judge()) return;
    } else if (!std::isfinite(scene_->volume) || !std::isfinite(scene_->pressure)) {
        // A node that is no longer finite makes the volume, summed over
        // every face, so at the latest one step later.
        trip("the body's numbers would no longer be finite");
        return;
    }
    ++steps_;
    modelTime_ += scene_->tuning().timeStep;
    if (judgeEachStep) sample();
}

bool Playground::judge() {
    energy_ = kineticEnergy(*scene_);
    // The guard: a body whose numbers are lost, or whose energy runs away
    // (it will be lost within a few steps), is stopped at the last good
    // state, so the user sees what happened and can lower a setting.
    if (!scene_->isFinite() || !std::isfinite(energy_)) {
        trip("the body's numbers would no longer be finite");
        return false;
    }
    if (energy_ > kRunawayFloor && energy_ > kRunawayFactor * std::max(peakEnergy_, 1.0f)) {
        trip("the body's kinetic energy ran away");
        return false;
    }
    peakEnergy_ = std::max(peakEnergy_, energy_);
    return true;
}

void Playground::sample() {
    history_.push_back({steps_, scene_->volume, energy_});
    if (history_.size() > kHistoryLength) history_.pop_front();
}

Readout Playground::readout() const {
    const Scene& s = *scene_;
    Readout r;
    r.step = steps_;
    r.modelTime = modelTime_;
    r.nodes = s.nodeCount();
    r.springs = s.springCount();
    r.triangles = s.triangleCount();
    r.balls = s.variant().ballKind == BallKind::Heavy ? 1 : s.ballCount();
    for (int i = 0; i < s.nodeCount(); ++i) {
        const Node& n = s.nodes()[i];
        if (n.fixed) ++r.pinned;
        if (i == 0 || n.position.y < r.lowest) r.lowest = n.position.y;
        if (i == 0 || n.position.y > r.highest) r.highest = n.position.y;
    }
    r.volume = s.volume;
    r.pressure = s.pressure;
    // Without a body (no volume) there is no gas pressure to show.
    const float inside = s.insidePressure();
    r.insidePressure = std::isfinite(inside) ? inside : 0.0f;
    r.kineticEnergy = history_.empty() ? 0.0f : history_.back().kineticEnergy;
    r.finite = s.isFinite();
    r.paused = paused_;
    r.inflating = s.inflating;
    r.grabbed = hold_.node;
    r.blownUpAt = blownUpAt_;
    return r;
}

}  // namespace playground
