#include "python/Session.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "playground/Keys.h"
#include "playground/Settings.h"
#include "python/Errors.h"

namespace wobbleton {
namespace {

/// Every scene's bodies get numbers no other scene's body has: the one
/// renderer of the process keeps the node numbers it uploaded by them.
std::atomic<std::uint64_t> shapeRevisions{0};

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

/// The row of a key by its character or its name in the key table.
const playground::KeyRow* keyRow(std::string_view key) {
    for (const playground::KeyRow& row : playground::keyTable())
        if ((key.size() == 1 && row.key == static_cast<unsigned char>(key[0])) || key == row.name) return &row;
    return nullptr;
}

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

const SceneVariant& variantNamed(const std::string& name) {
    const SceneVariant* variant = findVariant(name.c_str());
    if (!variant) throw InputError("unknown variant '" + name + "' (jellona or mesh)");
    return *variant;
}

Session::Session(const SceneVariant& variant, Body body)
    : world_(variant, std::move(body)), display_(playground::startDisplay(variant)) {
    setThreads(0);
    newShape();
}

void Session::newShape() { shapeRevision_ = ++shapeRevisions; }

void Session::startAgain() {
    hold_ = playground::Hold();
    display_ = playground::startDisplay(world_.variant());
    steps_ = 0;
}

void Session::setThreads(int threads) {
    if (threads == threads_) return;
    if (threads > 0)
        world_.setThreads(threads, 0);
    else
        world_.setThreads(World::kDefaultThreads);
    threads_ = threads;
}

void Session::step(long long count) {
    for (long long s = 0; s < count; ++s) {
        playground::beforeStep(world_, hold_);
        world_.step();
        ++steps_;
        if (!world_.isFinite())
            throw NonFiniteError("the body became non-finite at step " + std::to_string(steps_) +
                                 " (lower the time step or the stiffness scale, or raise the substeps)");
    }
}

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
            if (row->action == Action::Reset) return reset();
            if (row->action == Action::StepOnce) return step(1);
            throw InputError(which + " paces the playground's clock; a scene steps when told to: scene.step(n)");
        case ActionPart::Shell:
            throw InputError(which + " belongs to the playground's window or page, not to a scene");
    }
}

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

void Session::reset() {
    world_.reset();
    startAgain();
}

const render::Frame& Session::frame() {
    return stage_.fill(world_, display_, hold_, stage::viewOf(camera_, Vec3(0.0f, 0.0f, 0.0f)), shapeRevision_);
}

}  // namespace wobbleton
