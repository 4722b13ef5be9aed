/*
 * Session wraps one World with the playground's display state, camera, grab hold, step count and
 * fault record, so a scene can be driven step by step from outside a window. step() applies the
 * hold, advances the world and judges each step, and the first failure is kept in fault_; every
 * later call then either throws BlowUpError or returns false, according to onFault_. Snapshots
 * share the immutable setup by pointer, so restore() rebuilds bodies only when that pointer
 * differs. Any change that rebuilds bodies takes a fresh shape revision, so the renderer uploads
 * them again, and frame() turns the camera into a view for the stage.
 */
#include "python/Session.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "playground/Keys.h"
#include "playground/Playground.h"
#include "playground/Settings.h"
#include "python/Errors.h"

namespace wobbleton {
namespace {

/// Every scene's bodies get numbers no other scene's body has: the one
/// renderer of the process keeps the node numbers it uploaded by them.
std::atomic<std::uint64_t> shapeRevisions{0};

// Nine significant digits are enough to tell any two floats apart, and a non-finite value prints
// as inf or nan in the error text.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

/// The row of a key by its character or its name in the key table.
const playground::KeyRow* keyRow(std::string_view key) {
    // A one-character key matches a row's key byte, and any key can also match a row's name; the
    // first matching row in the table wins.
    for (const playground::KeyRow& row : playground::keyTable())
        if ((key.size() == 1 && row.key == static_cast<unsigned char>(key[0])) || key == row.name) return &row;
    return nullptr;
}

// Lists only the keys that key() acts on: Shell rows are skipped, and so is every Clock row except
// Reset and StepOnce.
std::string keyNames() {
    std::string names;
    for (const playground::KeyRow& row : playground::keyTable()) {
        const playground::ActionPart part = playground::partOf(row.action);
        if (part == playground::ActionPart::Shell) continue;
        if (part == playground::ActionPart::Clock && row.action != playground::Action::Reset &&
            row.action != playground::Action::StepOnce)
            continue;
        names += std::string(names.empty() ? "" : ", ") + row.name;
    }
    return names;
}

void checkFinite(const char* what, double value) {
    if (!std::isfinite(value)) throw InputError(std::string(what) + ": expected a finite number, got " + number(value));
}

}  // namespace

// Throws InputError for a name findVariant does not know, quoting that name in the message.
const SceneVariant& variantNamed(const std::string& name) {
    const SceneVariant* variant = findVariant(name.c_str());
    if (!variant) throw InputError("unknown variant '" + name + "' (jellona or mesh)");
    return *variant;
}

// newShape gives the session its own revision and setup, and madeSetup_ keeps that first setup.
Session::Session(const SceneVariant& variant, Body body)
    : world_(variant, std::move(body)), display_(playground::startDisplay(variant)) {
    setThreads(0);
    newShape();
    madeSetup_ = setup_;
}

// After startScene has loaded the scene into the world, the display is started again from the
// world's variant as it now stands.
Session::Session(std::shared_ptr<const playground::LoadedScene> scene)
    : scene_(std::move(scene)), world_(*scene_->variant), display_(playground::startDisplay(*scene_->variant)) {
    playground::startScene(world_, *scene_);
    display_ = playground::startDisplay(world_.variant());
    camera_ = scene_->camera;
    setThreads(0);
    newShape();
    madeSetup_ = setup_;
}

// The pre-increment on the shared atomic makes the first revision 1 and gives each call a distinct
// number, even when sessions are on different threads.
void Session::newShape() {
    shapeRevision_ = ++shapeRevisions;
    setup_ = std::make_shared<const World::Setup>(world_.setup());
}

// Clears only the session's own record (hold, fault, energy peak, step count and display). The
// world itself is left as it is.
void Session::startAgain() {
    hold_ = playground::Hold();
    peakEnergy_ = 0.0f;
    fault_.clear();
    faultStep_ = -1;
    display_ = playground::startDisplay(world_.variant());
    steps_ = 0;
}

// Zero or a negative count asks the world for its default. The value is stored as given, so
// repeating the same request does nothing.
void Session::setThreads(int threads) {
    if (threads == threads_) return;
    if (threads > 0)
        world_.setThreads(threads, 0);
    else
        world_.setThreads(World::kDefaultThreads);
    threads_ = threads;
}

// A count of zero or less runs no step and just reports whether the session is free of faults. A
// session that already holds a fault raises or returns false before running any step.
bool Session::step(long long count) {
    using playground::Playground;
    for (long long s = 0; s < count; ++s) {
        if (!fault_.empty()) {
            if (onFault_ == OnFault::Raise) throw BlowUpError(fault_, faultStep_);
            return false;
        }
        playground::beforeStep(world_, hold_);
        world_.step();
        ++steps_;
        // Large bodies get the whole check at the end of the call only, as
        // the playground judges them once per frame; the volume, summed
        // over every face, tells of a lost number within a step anyway.
        if (!judge(world_.nodeCount() < Playground::kJudgedEachStepBelow || s + 1 == count)) {
            if (onFault_ == OnFault::Raise) throw BlowUpError(fault_, faultStep_);
            return false;
        }
    }
    return fault_.empty();
}

// The cheap check looks only at volume and pressure. The whole check first asks the playground
// what broke, then flags runaway energy: above the floor and above the factor times the peak,
// where the peak counts as at least 1. The peak rises only on steps that pass.
bool Session::judge(bool wholeCheck) {
    using playground::Playground;
    if (!wholeCheck) {
        if (std::isfinite(world_.volume) && std::isfinite(world_.pressure)) return true;
        trip("the body's numbers would no longer be finite");
        return false;
    }
    if (const char* broke = Playground::whatBroke(world_)) {
        trip(broke);
        return false;
    }
    const float energy = static_cast<float>(world_.kineticEnergy());
    if (energy > Playground::kRunawayFloor && energy > Playground::kRunawayFactor * std::max(peakEnergy_, 1.0f)) {
        trip("the body's kinetic energy ran away");
        return false;
    }
    peakEnergy_ = std::max(peakEnergy_, energy);
    return true;
}

// faultStep_ is the step count including the step that has just run. The exact message text picks
// the wording for a non-finite body.
void Session::trip(const std::string& what) {
    faultStep_ = steps_;
    // A lost number is said as `wobble run` says it, step and all.
    const std::string head = what == "the body's numbers would no longer be finite"
                                 ? "the body became non-finite at step " + std::to_string(steps_)
                                 : "the guard stopped the world at step " + std::to_string(steps_) + ": " + what;
    fault_ = head + " (" + playground::Playground::lowerAdvice(world_) + ")";
}

// The setup is shared, not copied, and the world writes its state into the snapshot.
Snapshot Session::snapshot() const {
    Snapshot s;
    s.setup = setup_;
    world_.saveState(s.state);
    s.display = display_;
    s.hold = hold_;
    s.steps = steps_;
    s.peakEnergy = peakEnergy_;
    s.fault = fault_;
    s.faultStep = faultStep_;
    return s;
}

// Pointers are compared, not contents, so a snapshot taken under the current setup skips the
// rebuild.
void Session::restore(const Snapshot& s) {
    // The bodies as they were then (a material changed since builds them
    // anew), then the state on them, as the playground's history goes back.
    if (s.setup != setup_) {
        world_.setSetup(*s.setup);
        shapeRevision_ = ++shapeRevisions;
        setup_ = s.setup;
    }
    if (!world_.restoreState(s.state)) throw InputError("snapshot: of another world");
    display_ = s.display;
    hold_ = s.hold;
    steps_ = s.steps;
    peakEnergy_ = s.peakEnergy;
    fault_ = s.fault;
    faultStep_ = s.faultStep;
}

// An unknown key lists only the names that a scene accepts.
void Session::key(std::string_view key) {
    using playground::Action;
    using playground::ActionPart;
    const playground::KeyRow* row = keyRow(key);
    if (!row) throw InputError("unknown key '" + std::string(key) + "' (one of " + keyNames() + ")");
    const std::string which = "key '" + std::string(key) + "' (" + row->help + ")";
    switch (playground::partOf(row->action)) {
        case ActionPart::World:
        case ActionPart::Display:
            playground::applyAction(world_, display_, row->action);
            return;
        case ActionPart::Camera:
            playground::moveCamera(camera_, row->action);
            return;
        case ActionPart::Clock:
            // Resets the world and the session's record.
            if (row->action == Action::Reset) return reset();
            if (row->action == Action::StepOnce) {
                // This goes through step(), so a faulted session raises here when onFault_ asks
                // for it.
                step(1);
                return;
            }
            throw InputError(which + " paces the playground's clock; a scene steps when told to: scene.step(n)");
        case ActionPart::Shell:
            throw InputError(which + " belongs to the playground's window or page, not to a scene");
    }
}

// Checks run in order: the name, then finiteness, then the setting's own range, and only then is
// the value written.
void Session::set(std::string_view name, double value) {
    const playground::Setting* s = playground::findSetting(name);
    if (!s) {
        std::string names;
        for (const playground::Setting& t : playground::settingTable())
            names += std::string(names.empty() ? "" : ", ") + t.name;
        throw InputError("unknown setting '" + std::string(name) + "' (one of " + names + ")");
    }
    checkFinite(s->name, value);
    std::string why;
    if (!playground::acceptsValue(*s, value, why)) throw InputError(why);
    s->set(world_, value);
}

double Session::get(std::string_view name) const {
    const playground::Setting* s = playground::findSetting(name);
    if (!s) throw InputError("unknown setting '" + std::string(name) + "'");
    return s->get(world_);
}

// A material change rebuilds the bodies, so the run starts again under a new shape revision; the
// world is not reset.
void Session::setMaterial(std::string_view name, double value) {
    checkFinite(std::string(name).c_str(), value);
    const std::string problem = playground::changeMaterial(world_, name, value);
    if (!problem.empty()) throw InputError("material: " + problem);
    startAgain();
    newShape();
}

void Session::setVariant(const SceneVariant& variant) {
    world_.setVariant(variant);
    startAgain();
    newShape();
}

// The hold takes effect in beforeStep on the next step. Pinned nodes cannot be held, and as_const
// selects the const nodes() accessor.
void Session::grab(int node, const Vec3& target) {
    if (node < 0 || node >= world_.nodeCount())
        throw InputError("no node " + std::to_string(node) + ": the body has " + std::to_string(world_.nodeCount()) +
                         " nodes");
    if (std::as_const(world_).nodes()[node].fixed)
        throw InputError("node " + std::to_string(node) + " is pinned to the floor");
    checkFinite("target", target.x);
    checkFinite("target", target.y);
    checkFinite("target", target.z);
    hold_ = {node, target};
}

void Session::release() { hold_ = playground::Hold(); }

void Session::dropBall() { world_.dropBall(); }

void Session::dropBallAt(const Vec3& at) {
    checkFinite("at", at.x);
    checkFinite("at", at.y);
    checkFinite("at", at.z);
    playground::dropBallAt(world_, at);
}

// The world resets first, then the session drops its hold, fault and step count.
void Session::reset() {
    world_.reset();
    startAgain();
}

// Eye and target are given in model units and scaled into camera units. The field of view is used
// as given, in degrees.
const render::Frame& Session::frame(const ViewChange& change) {
    render::View view = stage::viewOf(camera_, Vec3(0.0f, 0.0f, 0.0f));
    // The view is in camera units: model units times the scene's scale.
    if (change.eye) view.eye = glm::vec3(change.eye->x, change.eye->y, change.eye->z) * view.sceneScale;
    if (change.target) view.lookAt = glm::vec3(change.target->x, change.target->y, change.target->z) * view.sceneScale;
    if (change.fieldOfView) view.fieldOfViewDegrees = *change.fieldOfView;
    return stage_.fill(world_, display_, hold_, view, shapeRevision_);
}

}  // namespace wobbleton
