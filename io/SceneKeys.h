#pragma once

// Every key a scene file may hold, one row each: its table, name, unit,
// meaning and range, and how it goes into a ScenePlan and back out. The
// reader, the writer, the list of keys an unknown key is told of and the
// docs' list (`wobble list scene`) are all made from it, so a new key is a
// row here and its field in the plan (io/SceneFile.h).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/ObstacleShape.h"

struct ScenePlan;

/// The word a scene file names obstacle shape `shape` by ("box", "sphere", ...).
const char* obstacleShapeName(ObstacleShape shape);

/// The tables of a scene file, in the order they are written.
enum class SceneTable { World, Camera, Body, Obstacle, Ball };

/// What a key's value is written as.
enum class SceneValueType {
    Number,  ///< a finite number; within the row's range
    Triple,  ///< [x, y, z], each within the row's range
    Text,    ///< a string in quotes; one of the row's words where it has them
    Flag,    ///< true or false
};

/// A key's value as read, or as it is to be written.
struct SceneValue {
    double number = 0.0;
    double triple[3] = {0.0, 0.0, 0.0};
    std::string text;
    bool flag = false;
};

/// One key of one table.
struct SceneKey {
    SceneTable table;
    const char* name;
    const char* oldName;  ///< the name scene files once used for it (or null), still read
    SceneValueType type;
    const char* unit;     ///< of a number or of each of a triple's; what a free text names ("FILE"); "" for the others
    const char* meaning;  ///< for the docs
    /// Every number (each of a triple's) lies within: above `least` (or at
    /// it where `leastToo`), at most `most`; `whole` where it counts.
    double least;
    bool leastToo;
    double most;
    bool whole;
    /// Held as a float: written with the digits that give its float back.
    bool single;
    const char* words;  ///< a text's choices "a|b|c"; null for any text
    bool needed;        ///< the table is refused without it
    /// Puts a value that passed the checks above into the plan's newest
    /// entry of `table` (the plan itself for [world] and [camera]).
    void (*read)(ScenePlan& plan, const SceneValue& value);
    /// Entry `index`'s value as written, or nothing where the key is left
    /// out (its default, so a file written before the key reads the same).
    std::optional<SceneValue> (*write)(const ScenePlan& plan, std::size_t index);
};

/// Every key, grouped by table in SceneTable's order, each table's keys in
/// the order they are written.
std::span<const SceneKey> sceneKeyTable();
/// The key `name` (in either spelling) of `table`, or null.
const SceneKey* findSceneKey(SceneTable table, std::string_view name);
/// How a table is written in a file: "[world]", "[[body]]".
const char* sceneTableTitle(SceneTable table);
/// The table's name as a file has it: "world", "body".
const char* sceneTableName(SceneTable table);
/// Whether a file has the table once ([world], [camera]) or as entries.
bool sceneTableRepeats(SceneTable table);
/// The keys of `table` for a message: "shape, center, size".
std::string sceneKeyNames(SceneTable table);
/// The range of a row in words ("0 or more", "from 0 to 0.5"), empty for
/// any finite number.
std::string sceneKeyRange(const SceneKey& key);
/// A text key's words "a|b|c" as a message shows them: "a", "b" or "c".
std::string sceneKeyWords(const SceneKey& key);
/// Whether `value` is within `key`'s range; false with "'KEY' must be ..." in `why`.
bool sceneNumberAccepted(const SceneKey& key, double value, std::string& why);

/// Most steps a scene may settle for before step 0.
constexpr int kMostSettleSteps = 100000;
/// Most drag a body may have of its own: the drag setting's range.
constexpr double kMostBodyDrag = 0.5;
