/*
 * Holds the one table of every scene-file key and the helpers that answer questions about it. Each
 * row gives the key's table, name, type, unit, meaning and accepted range or words, and pairs two
 * lambdas: one writes a checked value into a ScenePlan and one reads it back out for writing a
 * file. The row lambdas for body, obstacle and ball keys write into the last entry of their
 * vector, so the reader must append an entry for each repeated table before applying that table's
 * keys. The helpers at the end turn a row's range and word list into text, which both listings and
 * error messages use.
 */
#include "io/SceneKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "io/SceneFile.h"
#include "sim/SceneVariant.h"

namespace {

using T = SceneTable;
using V = SceneValueType;
using Value = std::optional<SceneValue>;
// Stands for "no bound": -kAny as least or kAny as most makes sceneKeyRange print no limit on that
// side, and every finite value passes the comparison against it.
constexpr double kAny = std::numeric_limits<double>::infinity();

// Each builder sets one member of a fresh SceneValue; the row's type says which member the reader
// looks at.
SceneValue numberValue(double v) {
    SceneValue out;
    out.number = v;
    return out;
}
SceneValue tripleValue(const Vec3& v) {
    SceneValue out;
    out.triple[0] = v.x, out.triple[1] = v.y, out.triple[2] = v.z;
    return out;
}
SceneValue textValue(std::string text) {
    SceneValue out;
    out.text = std::move(text);
    return out;
}
SceneValue flagValue(bool flag) {
    SceneValue out;
    out.flag = flag;
    return out;
}
// Narrows the triple's doubles to the floats Vec3 holds, so a written number must survive that
// narrowing to read back the same.
Vec3 vec(const SceneValue& v) {
    return {static_cast<float>(v.triple[0]), static_cast<float>(v.triple[1]), static_cast<float>(v.triple[2])};
}

// The last entry is the table being read, e.g. the second [[body]] writes into bodies[1] only
// after the reader has pushed that entry.
ScenePlan::BodyEntry& body(ScenePlan& p) { return p.bodies.back(); }
Obstacle& obstacle(ScenePlan& p) { return p.obstacles.back().obstacle; }
ScenePlan::BallEntry& ball(ScenePlan& p) { return p.balls.back(); }

// The order must match Obstacle::Shape's enumerators: the shape row casts an index in this array
// to the enum, and obstacleShapeName indexes the array with the enum.
const char* const kShapes[] = {"box", "sphere", "capsule", "plane"};

// The rows: table, name, old name, type, unit, meaning, least, least too,
// most, whole, float, words, needed, read, write.
const SceneKey kKeys[] = {
    {T::World, "variant", nullptr, V::Text, "",
     "the step's values and ball rain: `\"jellona\"` (falling balls, default) or `\"mesh\"` (the heavy ball)", 0, true,
     0, false, false, "jellona|mesh", false, [](ScenePlan& p, const SceneValue& v) { p.variant = v.text; },
     [](const ScenePlan& p, std::size_t) -> Value { return textValue(p.variant); }},
    {T::World, "friction", nullptr, V::Number, "",
     "Coulomb friction at the floor, the obstacles and between bodies (default 0: they slide)", 0.0, true, kAny, false,
     true, nullptr, false, [](ScenePlan& p, const SceneValue& v) { p.friction = static_cast<float>(v.number); },
     [](const ScenePlan& p, std::size_t) -> Value { return numberValue(p.friction); }},
    {T::World, "contacts", nullptr, V::Text, "",
     "how things meet: `\"continuous\"` (default: contacts as limits on velocities, nothing passes a wall, an "
     "obstacle or the floor at any speed) or `\"programs\"` (the programs' own rules, to the bit; a record's scene "
     "copy without the key meets so); both in [docs/learn.md](learn.md#two-ways-things-meet)",
     0, true, 0, false, false, "programs|continuous", false,
     [](ScenePlan& p, const SceneValue& v) { findContactModel(v.text, p.contacts); },
     // Always written: a file without the key meant the programs' rules once.
     [](const ScenePlan& p, std::size_t) -> Value { return textValue(contactModelName(p.contacts)); }},
    {T::World, "settle", nullptr, V::Number, "steps",
     "steps run before step 0, the inflate ramp done and the balls held where they start; then every node is "
     "stopped, so a stack or a body on a ramp starts at rest (default 0)",
     0.0, true, kMostSettleSteps, true, false, nullptr, false,
     [](ScenePlan& p, const SceneValue& v) { p.settle = static_cast<int>(v.number); },
     [](const ScenePlan& p, std::size_t) -> Value {
         // Settle 0 is the default, so a plan without settling writes no `settle` key and reads
         // back the same.
         if (p.settle <= 0) return std::nullopt;
         return numberValue(p.settle);
     }},
    {T::Camera, "distance", nullptr, V::Number, "model units", "the eye's distance from the vertical axis", 0.0, false,
     kAny, false, false, nullptr, false, [](ScenePlan& p, const SceneValue& v) { p.camera.distance = v.number; },
     [](const ScenePlan& p, std::size_t) -> Value { return numberValue(p.camera.distance); }},
    {T::Camera, "height", nullptr, V::Number, "model units", "the eye's height", -kAny, false, kAny, false, false,
     nullptr, false, [](ScenePlan& p, const SceneValue& v) { p.camera.height = v.number; },
     [](const ScenePlan& p, std::size_t) -> Value { return numberValue(p.camera.height); }},
    {T::Camera, "angle", nullptr, V::Number, "degrees", "the eye's angle about the vertical axis from the +z side",
     -kAny, false, kAny, false, false, nullptr, false,
     [](ScenePlan& p, const SceneValue& v) { p.camera.angle = v.number; },
     [](const ScenePlan& p, std::size_t) -> Value { return numberValue(p.camera.angle); }},
    {T::Body, "mesh", nullptr, V::Text, "FILE",
     "the body's mesh file, beside the scene file; its material comes with it, and its gas must be above 0 unless "
     "`gas` gives one",
     0, true, 0, false, false, nullptr, true, [](ScenePlan& p, const SceneValue& v) { body(p).mesh = v.text; },
     [](const ScenePlan& p, std::size_t i) -> Value { return textValue(p.bodies[i].mesh); }},
    {T::Body, "at", nullptr, V::Triple, "model units", "`[x, y, z]`: moves every node (default 0)", -kAny, false, kAny,
     false, true, nullptr, false, [](ScenePlan& p, const SceneValue& v) { body(p).at = vec(v); },
     [](const ScenePlan& p, std::size_t i) -> Value { return tripleValue(p.bodies[i].at); }},
    {T::Body, "velocity", nullptr, V::Triple, "model units per time unit",
     "`[x, y, z]`: every node's start speed (default 0)", -kAny, false, kAny, false, true, nullptr, false,
     [](ScenePlan& p, const SceneValue& v) { body(p).velocity = vec(v); },
     [](const ScenePlan& p, std::size_t i) -> Value { return tripleValue(p.bodies[i].velocity); }},
    {T::Body, "pin", nullptr, V::Text, "",
     "`\"floor\"`: the nodes built on the floor stay there (default); `\"none\"`: a free body", 0, true, 0, false,
     false, "floor|none", false, [](ScenePlan& p, const SceneValue& v) { body(p).pinned = v.text == "floor"; },
     [](const ScenePlan& p, std::size_t i) -> Value { return textValue(p.bodies[i].pinned ? "floor" : "none"); }},
    {T::Body, "self-contact", nullptr, V::Flag, "",
     "`true`: its nodes meet its own skin too, for a body that folds onto itself (default false: a skin meets "
     "itself only while its gas is off or let out by a tear)",
     0, true, 0, false, false, nullptr, false, [](ScenePlan& p, const SceneValue& v) { body(p).selfContact = v.flag; },
     [](const ScenePlan& p, std::size_t i) -> Value { return flagValue(p.bodies[i].selfContact); }},
    {T::Body, "gas", nullptr, V::Number, "amount of gas", "the body's gas instead of its mesh file's", 0.0, false, kAny,
     false, false, nullptr, false, [](ScenePlan& p, const SceneValue& v) { body(p).gas = v.number; },
     [](const ScenePlan& p, std::size_t i) -> Value {
         // Only a gas the file gave is written; without one the mesh file's gas stands.
         if (!p.bodies[i].gas) return std::nullopt;
         return numberValue(*p.bodies[i].gas);
     }},
    {T::Body, "drag", nullptr, V::Number, "force per unit of speed",
     "its nodes' drag instead of the world's (default: the world's, the `drag` setting)", 0.0, true, kMostBodyDrag,
     false, false, nullptr, false, [](ScenePlan& p, const SceneValue& v) { body(p).drag = v.number; },
     [](const ScenePlan& p, std::size_t i) -> Value {
         // Likewise drag is written only when given, so the world's `drag` setting still applies
         // on rereading.
         if (!p.bodies[i].drag) return std::nullopt;
         return numberValue(*p.bodies[i].drag);
     }},
    {T::Obstacle, "shape", nullptr, V::Text, "", "`\"box\"`, `\"sphere\"`, `\"capsule\"` or `\"plane\"`", 0, true, 0,
     false, false, "box|sphere|capsule|plane", true,
     [](ScenePlan& p, const SceneValue& v) {
         // The words "box|sphere|capsule|plane" have already limited the text to these names, so
         // exactly one index matches; the loop's index becomes the enum value.
         for (int s = 0; s < static_cast<int>(std::size(kShapes)); ++s)
             if (v.text == kShapes[s]) obstacle(p).shape = static_cast<Obstacle::Shape>(s);
     },
     [](const ScenePlan& p, std::size_t i) -> Value {
         // Writes the name back through the same array, so reading and writing agree on each
         // shape.
         return textValue(obstacleShapeName(p.obstacles[i].obstacle.shape));
     }},
    {T::Obstacle, "center", nullptr, V::Triple, "model units", "`[x, y, z]` (default 0)", -kAny, false, kAny, false,
     true, nullptr, false, [](ScenePlan& p, const SceneValue& v) { obstacle(p).center = vec(v); },
     [](const ScenePlan& p, std::size_t i) -> Value { return tripleValue(p.obstacles[i].obstacle.center); }},
    {T::Obstacle, "size", nullptr, V::Triple, "model units",
     "box: the full extents; sphere: the radius in `size[0]`; capsule: the radius and the length of its axis "
     "(default 1; what the shape uses above 0)",
     0.0, true, kAny, false, true, nullptr, false, [](ScenePlan& p, const SceneValue& v) { obstacle(p).size = vec(v); },
     [](const ScenePlan& p, std::size_t i) -> Value { return tripleValue(p.obstacles[i].obstacle.size); }},
    {T::Obstacle, "tilt", nullptr, V::Triple, "degrees",
     "`[x, y, z]`: degrees about x, then y, then z (a ramp is a tilted box or plane)", -kAny, false, kAny, false, true,
     nullptr, false, [](ScenePlan& p, const SceneValue& v) { obstacle(p).tilt = vec(v); },
     [](const ScenePlan& p, std::size_t i) -> Value { return tripleValue(p.obstacles[i].obstacle.tilt); }},
    {T::Obstacle, "velocity", nullptr, V::Triple, "model units per time unit",
     "`[x, y, z]`: a moving obstacle (a press, a paddle) keeps this speed", -kAny, false, kAny, false, true, nullptr,
     false, [](ScenePlan& p, const SceneValue& v) { obstacle(p).velocity = vec(v); },
     [](const ScenePlan& p, std::size_t i) -> Value { return tripleValue(p.obstacles[i].obstacle.velocity); }},
    {T::Obstacle, "stop", nullptr, V::Number, "model time",
     "the model time at which a moving obstacle stops and stays (default: it never stops)", 0.0, true, kAny, false,
     false, nullptr, false, [](ScenePlan& p, const SceneValue& v) { obstacle(p).stop = v.number; },
     [](const ScenePlan& p, std::size_t i) -> Value {
         // A non-finite stop is written as no key, which the row's meaning reads as an obstacle
         // that never stops.
         if (!std::isfinite(p.obstacles[i].obstacle.stop)) return std::nullopt;
         return numberValue(p.obstacles[i].obstacle.stop);
     }},
    {T::Ball, "at", nullptr, V::Triple, "model units",
     "`[x, y, z]`: a ball the scene starts with, instead of the variant's first (the heavy ball's place in "
     "`\"mesh\"`)",
     -kAny, false, kAny, false, true, nullptr, false, [](ScenePlan& p, const SceneValue& v) { ball(p).at = vec(v); },
     [](const ScenePlan& p, std::size_t i) -> Value { return tripleValue(p.balls[i].at); }},
    {T::Ball, "velocity", nullptr, V::Triple, "model units per time unit", "`[x, y, z]`: its start speed", -kAny, false,
     kAny, false, true, nullptr, false, [](ScenePlan& p, const SceneValue& v) { ball(p).velocity = vec(v); },
     [](const ScenePlan& p, std::size_t i) -> Value { return tripleValue(p.balls[i].velocity); }},
    {T::Ball, "radius", nullptr, V::Number, "model units",
     "its radius (default: the scene's, the `ball-radius` setting)", 0.0, false, kAny, false, true, nullptr, false,
     [](ScenePlan& p, const SceneValue& v) { ball(p).radius = static_cast<float>(v.number); },
     [](const ScenePlan& p, std::size_t i) -> Value {
         // A radius of 0 means the scene's radius; the negated test also leaves out a NaN radius,
         // since every comparison with NaN is false.
         if (!(p.balls[i].radius > 0.0f)) return std::nullopt;
         return numberValue(p.balls[i].radius);
     }},
};

// Uses %g, six significant digits, for messages and listings, e.g. 0.5 prints as "0.5" and 1e-7 as
// "1e-07".
std::string shown(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

// Indexes kShapes by the enum's value, the inverse of the shape row's reader.
const char* obstacleShapeName(ObstacleShape shape) { return kShapes[static_cast<int>(shape)]; }

// The whole table in row order.
std::span<const SceneKey> sceneKeyTable() { return kKeys; }

// A linear search matching the current name or, when the row has one, its old name; "at" and
// "velocity" exist in several tables, so the table must match too. Returns nullptr when no row of
// that table has the name.
const SceneKey* findSceneKey(SceneTable table, std::string_view name) {
    for (const SceneKey& k : kKeys)
        if (k.table == table && (name == k.name || (k.oldName && name == k.oldName))) return &k;
    return nullptr;
}

// Indexed by the enum's value, so this order must follow SceneTable's: world, camera, body,
// obstacle, ball.
const char* sceneTableTitle(SceneTable table) {
    const char* const titles[] = {"[world]", "[camera]", "[[body]]", "[[obstacle]]", "[[ball]]"};
    return titles[static_cast<int>(table)];
}

const char* sceneTableName(SceneTable table) {
    const char* const names[] = {"world", "camera", "body", "obstacle", "ball"};
    return names[static_cast<int>(table)];
}

// World and camera are single tables; body, obstacle and ball are arrays of tables written with
// double brackets.
bool sceneTableRepeats(SceneTable table) { return table != SceneTable::World && table != SceneTable::Camera; }

// Row order, comma-joined, e.g. for the camera "distance, height, angle".
std::string sceneKeyNames(SceneTable table) {
    std::string names;
    for (const SceneKey& k : kKeys)
        if (k.table == table) names += std::string(names.empty() ? "" : ", ") + k.name;
    return names;
}

// Only numbers and triples have ranges. Friction (least 0 with leastToo, most kAny) gives "0 or
// more"; camera distance (least 0, not leastToo) gives "above 0"; camera height (both unbounded)
// gives "". With both bounds, leastToo is not shown. A whole key adds its unit in front, e.g.
// settle gives "a whole number of steps from 0 to " and then its most.
std::string sceneKeyRange(const SceneKey& key) {
    if (key.type != SceneValueType::Number && key.type != SceneValueType::Triple) return "";
    const bool low = key.least > -kAny, high = key.most < kAny;
    const std::string range = low && high           ? "from " + shown(key.least) + " to " + shown(key.most)
                              : low && key.leastToo ? shown(key.least) + " or more"
                              : low                 ? "above " + shown(key.least)
                              : high                ? "at most " + shown(key.most)
                                                    : "";
    if (!key.whole) return range;
    return "a whole number of " + std::string(key.unit) + (range.empty() ? "" : " " + range);
}

// Splits the '|' list and joins it with commas and a final "or". For "jellona|mesh": the first
// pass finds the bar at 7 and adds "\"jellona\""; the second runs to the end, 12, and adds " or
// \"mesh\""; from then passes the size and the loop ends. A row without words yields a pair of
// empty quotes.
std::string sceneKeyWords(const SceneKey& key) {
    const std::string_view words = key.words ? key.words : "";
    std::string list;
    for (std::size_t from = 0, bar = 0; from <= words.size(); from = bar + 1) {
        bar = std::min(words.find('|', from), words.size());
        list += std::string(list.empty()          ? ""
                            : bar == words.size() ? " or "
                                                  : ", ") +
                "\"" + std::string(words.substr(from, bar - from)) + "\"";
    }
    return list;
}

// Accepts a value above least (or equal to it when leastToo), at most most, and whole when the row
// asks for it. A NaN fails every comparison and is refused. The unit is added in parentheses only
// for keys that are not whole and have a unit, since a whole key's range already names it. E.g.
// distance -1 gives "'distance' must be above 0 (model units), got -1".
bool sceneNumberAccepted(const SceneKey& key, double value, std::string& why) {
    const bool low = key.leastToo ? value >= key.least : value > key.least;
    if (low && value <= key.most && (!key.whole || value == std::floor(value))) return true;
    const bool unit = !key.whole && key.unit[0];
    why = "'" + std::string(key.name) + "' must be " + sceneKeyRange(key) +
          (unit ? " (" + std::string(key.unit) + ")" : "") + ", got " + shown(value);
    return false;
}
