/*
 * Applies the playground's actions and recorded events to a World, its Display, the Camera and a
 * held node. applyAction and moveCamera carry out key actions. grabPatch and pullTowards drag a
 * held node together with its nearest neighbours, and beforeStep must run before each step so that
 * a Hold keeps pulling. applyEvent dispatches one event of any kind and keeps Hold across calls.
 * checkEvents refuses bad events and preloads the bodies and scenes they name, so a replay needs
 * no file reads mid-run. EventPlayer applies the events in order as steps are done.
 */
#include "playground/Script.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "io/MeshFile.h"
#include "io/MeshParser.h"
#include "playground/Scenes.h"
#include "playground/Settings.h"
#include "sim/Scene.h"

namespace playground {

// Everything else in the display keeps its default; only smoothing follows the variant.
Display startDisplay(const SceneVariant& variant) {
    Display d;
    d.smooth = variant.smoothSurface;
    return d;
}

const char* colouringName(Colouring colouring) {
    switch (colouring) {
        case Colouring::None:
            return "none";
        case Colouring::Strain:
            return "spring strain";
        case Colouring::Pressure:
            return "pressure";
    }
    // Reached only by a value outside the three named colourings.
    return "";
}

bool isShown(const Display& display, Action action) {
    // For toggle actions, toggledFlag gives the Display flag they flip; for other actions it gives
    // null.
    if (bool Display::*flag = toggledFlag(action)) return display.*flag;
    return action == Action::Colouring && display.colouring != Colouring::None;
}

bool applyAction(World& world, Display& display, Action action) {
    // Flag actions are handled here, so the switch below sees only the other actions.
    if (bool Display::*flag = toggledFlag(action)) {
        display.*flag = !(display.*flag);
        return true;
    }
    switch (action) {
        case Action::InflateOrDeflate:
            world.inflating = !world.inflating;
            return true;
        case Action::DropBall:
            world.dropBall();
            return true;
        // The programs' kicks, of the nodes they kick.
        case Action::KickSideways:
            world.kick(kSideKickNode, Vec3(kKickSpeed, 0.0f, 0.0f));
            return true;
        case Action::KickUp:
            world.kick(kUpKickNode, Vec3(0.0f, kKickSpeed, 0.0f));
            return true;
        case Action::Colouring:
            // Cycles None → Strain → Pressure → None.
            display.colouring = display.colouring == Colouring::None     ? Colouring::Strain
                                : display.colouring == Colouring::Strain ? Colouring::Pressure
                                                                         : Colouring::None;
            return true;
        default:
            // False means the action is not handled here; applyEvent then passes the key on to
            // otherKey.
            return false;
    }
}

bool moveCamera(Camera& camera, Action action) {
    // Each step is added in double precision and the result kept as a
    // float, as the programs' keys do.
    auto move = [](float& value, double by) { value = static_cast<float>(value + by); };
    switch (action) {
        case Action::CameraCloser:
            move(camera.distance, -kCameraDistanceStep);
            return true;
        case Action::CameraFarther:
            move(camera.distance, kCameraDistanceStep);
            return true;
        case Action::CameraTurnLeft:
            move(camera.angle, -kCameraAngleStep);
            return true;
        case Action::CameraTurnRight:
            move(camera.angle, kCameraAngleStep);
            return true;
        case Action::CameraLower:
            move(camera.height, -kCameraHeightStep);
            return true;
        case Action::CameraHigher:
            move(camera.height, kCameraHeightStep);
            return true;
        case Action::CameraBack:
            // Goes back to a default Camera rather than undoing each step.
            camera = Camera();
            return true;
        default:
            return false;
    }
}

std::vector<int> grabPatch(const World& world, int node) {
    const auto nodes = world.nodes();
    const World::BodyRange& range = world.rangeOf(world.bodyOfNode(node));
    double bodyMass = 0.0;
    for (int i = range.firstNode; i < range.firstNode + range.nodeCount; ++i) bodyMass += nodes[i].mass;
    const double most = kGrabShare * bodyMass;
    std::vector<int> patch{node};
    double mass = nodes[node].mass;
    // Nothing else fits beside a node that holds the share alone (every
    // node of the balloon): no search.
    if (mass >= most) return patch;
    const Vec3& held = nodes[node].position;
    std::vector<std::pair<float, int>> near;
    for (int i = range.firstNode; i < range.firstNode + range.nodeCount; ++i)
        if (i != node && !nodes[i].fixed) {
            const Vec3& p = nodes[i].position;
            const float dx = p.x - held.x, dy = p.y - held.y, dz = p.z - held.z;
            // The squared distance is enough to order the nodes.
            near.emplace_back(dx * dx + dy * dy + dz * dz, i);
        }
    // Pairs compare by distance and then by node index.
    std::sort(near.begin(), near.end());  // ties go by node number: the same patch every run
    for (const auto& [distance, i] : near) {
        // The search stops at the first node that does not fit, even if a later and lighter one
        // would.
        if (mass + nodes[i].mass > most) break;
        mass += nodes[i].mass;
        patch.push_back(i);
    }
    return patch;
}

void pullTowards(World& world, int node, const Vec3& target) {
    // An out-of-range or fixed node is not pulled at all.
    if (node < 0 || node >= world.nodeCount()) return;
    if (std::as_const(world).nodes()[node].fixed) return;
    const std::vector<int> patch = grabPatch(world, node);
    // Implicit Euler of a critically damped spring per unit of mass:
    // v' = (v + dt w^2 (target - x)) / (1 + 2 w dt + w^2 dt^2), with the
    // held node's gap for every node of the patch, so it moves as one.
    const float w = kGrabFrequency * world.tuning().timeStep;  // the step's share of the frequency
    const float dt = world.tuning().timeStep;
    const float denominator = 1.0f + 2.0f * w + w * w;
    const float pull = w * w / dt;
    auto nodes = world.nodes();
    // The gap is taken once, from the held node only, so every node of the patch gets the same
    // pull and the patch does not collapse onto the target.
    Vec3 gap = target;
    gap.subtract(nodes[node].position);
    for (const int i : patch) {
        Node& n = nodes[i];
        n.velocity.x = (n.velocity.x + pull * gap.x) / denominator;
        n.velocity.y = (n.velocity.y + pull * gap.y) / denominator;
        n.velocity.z = (n.velocity.z + pull * gap.z) / denominator;
    }
}

// A heavy-ball variant has a single ball, which is reset and moved to `at`.
void dropBallAt(World& world, const Vec3& at) {
    if (world.variant().ballKind == BallKind::Heavy) {
        world.resetBall();
        world.heavyBall().position = at;
        return;
    }
    const int before = world.ballCount();
    world.addBall();
    // When addBall adds nothing, nothing is placed.
    if (world.ballCount() > before) {
        Ball& ball = world.balls()[world.ballCount() - 1];
        ball.position = at;
        // The new ball starts at rest at `at`.
        ball.velocity.clear();
    }
}

// Returns the problem as text, or an empty string on success. A failure returns before setSetup,
// so only the local copy was touched and the world is unchanged.
std::string changeMaterial(World& world, std::string_view name, double value) {
    // Every body of the world takes the value, each keeping the rest of its own material.
    World::Setup setup = world.setup();
    for (Body& body : setup.bodies) {
        Material material = body.material;
        const std::string problem = setMaterialValue(material, name, value);
        if (!problem.empty()) return problem;
        body = rebuildBody(body, material);
    }
    // What the user set that the material does not give survives the new start.
    std::vector<std::pair<const Setting*, double>> kept;
    // setSetup restarts the world, so the settings that do not come from the material are read
    // before it and set again after it.
    for (const Setting& s : settingTable())
        if (!s.fromMaterial) kept.emplace_back(&s, s.get(world));
    world.setSetup(std::move(setup));
    for (const auto& [setting, v] : kept) setting->set(world, v);
    return "";
}

namespace {

/// The body of a Body event: read with the events, or now.
std::shared_ptr<const Body> bodyOf(const SceneEvent& e) {
    // A body preloaded by checkEvents is used as it is; otherwise the mesh is read now, and a
    // failed read returns null so the event is skipped.
    if (e.body) return e.body;
    MeshParse mesh = loadMeshFile(e.path);
    return mesh.body ? std::make_shared<const Body>(std::move(*mesh.body)) : nullptr;
}

/// The world of a Scene event: read with the events, or now, as the scene
/// copy of a record it is (without `contacts`, the programs' rules).
std::shared_ptr<const World::Setup> sceneOf(const SceneEvent& e) {
    if (e.scene) return e.scene;
    LoadedScene scene;
    std::string ignored;
    // The reason is dropped; a null result makes applyEvent skip the event.
    return loadScene(e.path, scene, ignored, UnwrittenContacts::Programs)
               ? std::make_shared<const World::Setup>(std::move(scene.setup))
               : nullptr;
}

}  // namespace

void applyEvent(World& world, Display& display, const SceneEvent& e, Hold& hold, const OtherKey& otherKey) {
    const Vec3 at(e.x, e.y, e.z);
    switch (e.kind) {
        case EventKind::Key: {
            const KeyRow* row = findKey(e.key, kBothShells);
            // Actions that applyAction does not handle, such as camera keys, go to otherKey when
            // one is given.
            if (row && !applyAction(world, display, row->action) && otherKey) otherKey(*row);
            break;
        }
        case EventKind::Grab:
            // The old hold is cleared first, so a grab of an invalid or fixed node leaves nothing
            // held.
            hold = Hold();
            if (e.node >= 0 && e.node < world.nodeCount() && !world.nodes()[e.node].fixed) hold = {e.node, at};
            break;
        case EventKind::Hold:
            // A Hold event only moves the target when something is already held.
            if (hold.node >= 0) hold.target = at;
            break;
        case EventKind::Release:
            hold = Hold();
            break;
        case EventKind::Set:
            // An unknown setting is skipped here; checkEvents refuses it in a file that is read.
            if (const Setting* s = findSetting(e.name)) s->set(world, e.value);
            break;
        case EventKind::Material:
            // changeMaterial restarts the world, so the old hold no longer applies.
            hold = Hold();
            changeMaterial(world, e.name, e.value);
            break;
        case EventKind::Body:
            if (const std::shared_ptr<const Body> body = bodyOf(e)) {
                hold = Hold();
                world.setBody(*body);
                display = startDisplay(world.variant());
            }
            break;
        case EventKind::Scene:
            if (const std::shared_ptr<const World::Setup> scene = sceneOf(e)) {
                hold = Hold();
                world.setSetup(*scene);
                display = startDisplay(world.variant());
            }
            break;
        case EventKind::Variant:
            if (const SceneVariant* variant = findVariant(e.name.c_str())) {
                hold = Hold();
                world.setVariant(*variant);
                display = startDisplay(world.variant());
            }
            break;
        case EventKind::Drop:
            dropBallAt(world, at);
            break;
        case EventKind::Reset:
            hold = Hold();
            world.reset();
            display = startDisplay(world.variant());
            break;
        // These kinds leave the world alone; EventPlayer::apply handles Camera and Pan itself.
        case EventKind::Rewind:  // a history's (playground/History.h)
        case EventKind::End:
        case EventKind::Camera:  // the viewer's (see EventPlayer::camera)
        case EventKind::Pan:
            break;
    }
}

void beforeStep(World& world, const Hold& hold) {
    if (hold.node >= 0) pullTowards(world, hold.node, hold.target);
}

// Refuses the first bad event with "FILE:LINE: what". It also loads each Body and Scene event's
// file into the event, using loadSceneBeside for scenes, so that a replay reads nothing at its
// steps.
bool checkEvents(std::vector<SceneEvent>& events, const std::string& fileName, std::string& error) {
    for (SceneEvent& e : events) {
        const std::string where = fileName + ":" + std::to_string(e.line) + ": ";
        if (e.kind == EventKind::Set && !findSetting(e.name)) {
            std::string names;
            for (const Setting& s : settingTable()) names += std::string(names.empty() ? "" : ", ") + s.name;
            error = where + "unknown setting '" + e.name + "' (one of " + names + ")";
            return false;
        }
        std::string why;
        // findSetting cannot be null here, because the check above has already returned for
        // unknown names.
        if (e.kind == EventKind::Set && !acceptsValue(*findSetting(e.name), e.value, why)) {
            error = where + why;
            return false;
        }
        // A value no material can take is refused here rather than dropped at its step.
        if (e.kind == EventKind::Material) {
            // A default Material is used only to test whether the value can be taken.
            Material trial;
            const std::string problem = setMaterialValue(trial, e.name, e.value);
            if (!problem.empty()) {
                error = where + problem;
                return false;
            }
        }
        if (e.kind == EventKind::Body && !e.body) {
            MeshParse mesh = loadMeshFile(e.path);
            if (!mesh.body) {
                error = where + "the body " + e.name + " cannot be used: " + mesh.error;
                return false;
            }
            e.body = std::make_shared<const Body>(std::move(*mesh.body));
        }
        if (e.kind == EventKind::Scene && !e.scene) {
            LoadedScene scene;
            std::string problem;
            if (!loadSceneBeside(e.path, scene, problem)) {
                error = where + "the scene " + e.name + " cannot be used: " + problem;
                return false;
            }
            e.scene = std::make_shared<const World::Setup>(std::move(scene.setup));
        }
    }
    return true;
}

bool readEvents(const std::string& fileName, std::vector<SceneEvent>& events, std::string& error) {
    std::vector<SceneEvent> read;
    // Events are read and checked into a local list and appended only when all of them are valid,
    // so `events` is unchanged on failure.
    if (!readEventsFile(fileName, read, error) || !checkEvents(read, fileName, error)) return false;
    events.insert(events.end(), read.begin(), read.end());
    return true;
}

void EventPlayer::applyDue(World& world, long long done) {
    // The display starts from the variant on the first call only.
    if (!started_) display_ = startDisplay(world.variant());
    started_ = true;
    while (next_ < events_.size() && events_[next_].step <= done) apply(world, events_[next_++]);
}

void EventPlayer::applyRest(World& world) {
    while (next_ < events_.size()) apply(world, events_[next_++]);
}

void EventPlayer::apply(World& world, const SceneEvent& event) {
    // Camera and Pan are applied only when a target was given; applyEvent ignores both kinds.
    if (event.kind == EventKind::Camera && camera_) *camera_ = {event.x, event.y, event.z};
    if (event.kind == EventKind::Pan && pan_) *pan_ = Vec3(event.x, event.y, event.z);
    applyEvent(world, display_, event, hold_, otherKey_);
}

}  // namespace playground
