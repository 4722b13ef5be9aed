/*
 * Turns a parsed scene plan into a LoadedScene. It checks each [world] setting against the
 * settings table, loads and places each body's mesh, refuses bodies that start inside an obstacle
 * or inside each other, and converts the camera. build fills a local LoadedScene and moves it into
 * the caller's only after every check passes, so a refused file leaves `scene` as it was. The
 * three entry points differ only in how the plan is read: from a file, from a file whose meshes
 * must sit in its own folder, or from text.
 */
#include "playground/Scenes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "io/MeshFile.h"
#include "io/Printable.h"
#include "model/Camera.h"
#include "sim/Physics.h"

namespace playground {
namespace {

/// The bodies of `plan` as their files give them, placed.
bool readBodies(const ScenePlan& plan, const std::string& fileName, World::Setup& setup, std::string& error) {
    // Each body and its placement are pushed together, so index b means the same body in
    // plan.bodies, setup.bodies and setup.placements; the checks below rely on this.
    for (const ScenePlan::BodyEntry& b : plan.bodies) {
        MeshParse mesh = loadMeshFile(b.path);
        if (!mesh.body) {
            error = fileName + ":" + std::to_string(b.line) + ": " + printable(mesh.error);
            return false;
        }
        // A gas given in the [[body]] replaces the mesh file's own value.
        if (b.gas) mesh.body->gas = static_cast<float>(*b.gas);
        // A body without gas has nothing to hold its skin out: the springs'
        // pre-tension pulls it into a heap at once.
        if (!(mesh.body->gas > 0.0f)) {
            error = fileName + ":" + std::to_string(b.line) + ": the body " + printableCut(b.mesh) +
                    " has no gas (its mesh file's GAS is not above 0): give it gas = AMOUNT in its [[body]] or in its "
                    "mesh file";
            return false;
        }
        setup.bodies.push_back(std::move(*mesh.body));
        World::Placement place;
        place.name = b.mesh;
        place.at = b.at;
        place.velocity = b.velocity;
        place.pinned = b.pinned;
        place.selfContact = b.selfContact;
        if (b.drag) place.drag = static_cast<float>(*b.drag);
        setup.placements.push_back(place);
    }
    return true;
}

/// No body may start inside an obstacle: its nodes would be thrown out at once.
bool bodiesClearOfObstacles(const ScenePlan& plan, const std::string& fileName, const World::Setup& setup,
                            std::string& error) {
    // Every node of every placed body is tested against every obstacle; a negative distance means
    // the node lies inside. The first such node refuses the file.
    for (std::size_t b = 0; b < setup.bodies.size(); ++b) {
        const World::Placement& place = setup.placements[b];
        for (std::size_t o = 0; o < plan.obstacles.size(); ++o) {
            const Obstacle& obstacle = plan.obstacles[o].obstacle;
            for (const Vec3& p : setup.bodies[b].positions) {
                const Vec3 at(p.x + place.at.x, p.y + place.at.y, p.z + place.at.z);
                if (obstacle.surfaceAt(at, 0.0).distance < 0.0f) {
                    error = fileName + ":" + std::to_string(plan.bodies[b].line) + ": the body " +
                            printableCut(plan.bodies[b].mesh) + " starts inside the obstacle of line " +
                            std::to_string(plan.obstacles[o].line);
                    return false;
                }
            }
        }
    }
    return true;
}

/// Where body `b`'s nodes start.
std::vector<Vec3> placed(const World::Setup& setup, std::size_t b) {
    std::vector<Vec3> out;
    const Vec3& at = setup.placements[b].at;
    // A placement only shifts the nodes; it applies no rotation.
    for (const Vec3& p : setup.bodies[b].positions) out.emplace_back(p.x + at.x, p.y + at.y, p.z + at.z);
    return out;
}

/// Whether the skin of `body`, its nodes at `nodes`, winds around `x`: the
/// solid angles of its faces sum to a full sphere seen from inside, to
/// nothing from outside.
bool windsAround(const Body& body, const std::vector<Vec3>& nodes, const Vec3& x) {
    // From a point inside a closed skin the solid angles add up to about 4π, and from outside to
    // about 0. The 2π threshold splits the two, and fabs makes the test independent of which way
    // the faces wind.
    double sum = 0.0;
    for (const Body::Face& f : body.faces) {
        double corner[3][3];
        int k = 0;
        for (int n : {f.a, f.b, f.c}) {
            corner[k][0] = double(nodes[n].x) - x.x;
            corner[k][1] = double(nodes[n].y) - x.y;
            corner[k][2] = double(nodes[n].z) - x.z;
            ++k;
        }
        sum += physics::solidAngle(corner[0], corner[1], corner[2]);
    }
    return std::fabs(sum) > 2.0 * std::acos(-1.0);
}

/// The box around `nodes`.
std::pair<Vec3, Vec3> bounds(const std::vector<Vec3>& nodes) {
    // With no nodes the box stays inverted, with low at +infinity and high at -infinity, so within
    // never accepts any point.
    Vec3 low(INFINITY, INFINITY, INFINITY), high(-INFINITY, -INFINITY, -INFINITY);
    for (const Vec3& p : nodes) {
        low.set(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high.set(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    return {low, high};
}

bool within(const std::pair<Vec3, Vec3>& box, const Vec3& p) {
    return p.x >= box.first.x && p.x <= box.second.x && p.y >= box.first.y && p.y <= box.second.y &&
           p.z >= box.first.z && p.z <= box.second.z;
}

/// No body may start inside another, and no obstacle inside a body: the
/// step would find them through each other's skins from the first step.
/// Only the nodes inside the other body's box are asked about.
bool bodiesApart(const ScenePlan& plan, const std::string& fileName, const World::Setup& setup, std::string& error) {
    // Placed nodes and boxes are built once per body, so the pairwise loops below do not recompute
    // them.
    std::vector<std::vector<Vec3>> nodes;
    std::vector<std::pair<Vec3, Vec3>> boxes;
    for (std::size_t b = 0; b < setup.bodies.size(); ++b) {
        nodes.push_back(placed(setup, b));
        boxes.push_back(bounds(nodes.back()));
    }
    auto where = [&](std::size_t b) { return fileName + ":" + std::to_string(plan.bodies[b].line) + ": "; };
    for (std::size_t b = 0; b < setup.bodies.size(); ++b) {
        for (std::size_t c = 0; c < setup.bodies.size(); ++c) {
            if (b == c) continue;
            for (const Vec3& p : nodes[b]) {
                // The box test is cheap and rules out most nodes before the winding sum, which
                // costs one solid angle per face.
                if (!within(boxes[c], p) || !windsAround(setup.bodies[c], nodes[c], p)) continue;
                // Both orders (b, c) and (c, b) are tried, and the error is placed at the line of
                // the later-listed of the two bodies.
                error = where(std::max(b, c)) + "the body " + plan.bodies[b].mesh + " of line " +
                        std::to_string(plan.bodies[b].line) + " starts inside the body " + plan.bodies[c].mesh +
                        " of line " + std::to_string(plan.bodies[c].line);
                return false;
            }
        }
        for (std::size_t o = 0; o < plan.obstacles.size(); ++o) {
            const Obstacle& obstacle = plan.obstacles[o].obstacle;
            // A body that crosses a plane already has nodes below it, and bodiesClearOfObstacles
            // refuses those.
            if (obstacle.shape == Obstacle::Shape::Plane) continue;  // cuts through: its nodes below say so
            // Only the obstacle's center is asked about, and only when it lies in the body's box.
            if (!within(boxes[b], obstacle.center) || !windsAround(setup.bodies[b], nodes[b], obstacle.center))
                continue;
            error = fileName + ":" + std::to_string(plan.obstacles[o].line) + ": the obstacle starts inside the body " +
                    plan.bodies[b].mesh + " of line " + std::to_string(plan.bodies[b].line);
            return false;
        }
    }
    return true;
}

bool build(const ScenePlan& plan, const std::string& fileName, LoadedScene& scene, std::string& error) {
    LoadedScene loaded;
    loaded.name = fileName;
    loaded.variant = findVariant(plan.variant.c_str());
    loaded.setup.variant = loaded.variant;
    // Every [world] key but the variant and the friction is a setting.
    std::vector<std::pair<const Setting*, double>> settings;
    for (const ScenePlan::Setting& s : plan.settings) {
        const Setting* setting = findSetting(s.name);
        if (!setting) {
            std::string names;
            // The message lists every setting name, comma-separated.
            for (const Setting& t : settingTable()) names += std::string(names.empty() ? "" : ", ") + t.name;
            error = fileName + ":" + std::to_string(s.line) + ": unknown key '" + s.name + "' in [world] (" +
                    sceneKeyNames(SceneTable::World) + ", or a setting: " + names + ")";
            return false;
        }
        std::string why;
        if (!acceptsValue(*setting, s.value, why)) {
            error = fileName + ":" + std::to_string(s.line) + ": " + why;
            return false;
        }
        // The settings are only collected here; atStart applies them.
        settings.emplace_back(setting, s.value);
    }
    World::Setup& setup = loaded.setup;
    if (!readBodies(plan, fileName, setup, error)) return false;
    for (const ScenePlan::ObstacleEntry& o : plan.obstacles) setup.obstacles.push_back(o.obstacle);
    for (const ScenePlan::BallEntry& b : plan.balls) setup.balls.push_back({b.at, b.velocity, b.radius});
    setup.friction = plan.friction;
    setup.contacts = plan.contacts;
    setup.settle = plan.settle;
    // Obstacle overlaps are checked first, so a file with both kinds of fault reports the
    // obstacle.
    if (!bodiesClearOfObstacles(plan, fileName, setup, error) || !bodiesApart(plan, fileName, setup, error))
        return false;
    // The settings hold from every start, resets included.
    setup.atStart = [settings](World& world) {
        for (const auto& [setting, value] : settings) setting->set(world, value);
    };
    if (plan.camera.given) {
        // Camera units are model units times the view's scale.
        loaded.camera.distance = static_cast<float>(plan.camera.distance * kViewSceneScale);
        loaded.camera.height = static_cast<float>(plan.camera.height * kViewSceneScale);
        loaded.camera.angle = static_cast<float>(plan.camera.angle * std::acos(-1.0) / 180.0);
    }
    loaded.plan = plan;
    // The caller's scene is replaced only here, after every check has passed.
    scene = std::move(loaded);
    return true;
}

}  // namespace

bool loadScene(const std::string& fileName, LoadedScene& scene, std::string& error, UnwrittenContacts unwritten) {
    ScenePlan plan;
    // build runs only when the file was read, and it reuses the same error string.
    return readSceneFile(fileName, plan, error, unwritten) && build(plan, fileName, scene, error);
}

bool loadSceneBeside(const std::string& fileName, LoadedScene& scene, std::string& error) {
    ScenePlan plan;
    if (!readSceneFile(fileName, plan, error, UnwrittenContacts::Programs)) return false;
    for (const ScenePlan::BodyEntry& b : plan.bodies) {
        // A name containing '/' (which covers absolute paths), or equal to "." or "..", is
        // refused; "ball.mesh" passes and "../ball.mesh" does not.
        if (b.mesh.find('/') == std::string::npos && b.mesh != "." && b.mesh != "..") continue;
        error = fileName + ":" + std::to_string(b.line) + ": the mesh file " + printableCut(b.mesh) +
                " is not beside the scene: a scene a record names may name only files in its own folder";
        return false;
    }
    return build(plan, fileName, scene, error);
}

bool loadSceneText(std::string_view text, const std::string& fileName, LoadedScene& scene, std::string& error) {
    ScenePlan plan;
    return parseScene(text, fileName, plan, error) && build(plan, fileName, scene, error);
}

void startScene(World& world, const LoadedScene& scene) { world.setSetup(scene.setup); }

}  // namespace playground
