#pragma once

// A scene file: a world of several bodies, obstacles and balls, in TOML
// (read with toml++), e.g.
//
//   [world]
//   friction = 0.4
//   gravity = 0.08             # any setting of `set NAME VALUE`, by the same name
//
//   [[body]]
//   mesh = "balloon.mesh"      # relative to the scene file; its material comes with it
//   at = [0.0, 0.5, 0.0]
//
//   [[obstacle]]
//   shape = "box"
//   center = [3.0, 1.0, 0.0]
//
// Every key, its unit, meaning and range, stands once in io/SceneKeys.cpp
// (`wobble list scene`). Reading only: the syntax, the keys, their types
// and ranges, one message "FILE:LINE: what is wrong" for the first fault.
// What the names mean (the settings, the bodies' files) is the
// playground's (playground/Scenes.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/SceneKeys.h"
#include "sim/ContactModel.h"
#include "sim/Obstacle.h"
#include "sim/Vec3.h"

/// A scene file as written.
struct ScenePlan {
    struct Setting {
        std::string name;
        double value;
        int line;
    };
    struct BodyEntry {
        std::string mesh;  ///< as written
        std::string path;  ///< as it is read: relative to the scene file's folder
        Vec3 at{0.0f, 0.0f, 0.0f}, velocity{0.0f, 0.0f, 0.0f};
        bool pinned = true;
        bool selfContact = false;
        std::optional<double> gas;
        std::optional<double> drag;
        int line = 0;
    };
    struct ObstacleEntry {
        Obstacle obstacle;
        int line = 0;
    };
    struct BallEntry {
        Vec3 at{0.0f, 0.0f, 0.0f}, velocity{0.0f, 0.0f, 0.0f};
        float radius = 0.0f;  ///< 0: the scene's
        int line = 0;
    };
    /// The view the scene starts with, when it has a [camera] (model units, degrees).
    struct CameraEntry {
        bool given = false;
        double distance = 300.0 / 35.0, height = 200.0 / 35.0, angle = 0.0;
    };
    CameraEntry camera;
    std::string variant = "jellona";
    float friction = 0.0f;
    ContactModel contacts = ContactModel::Continuous;
    int settle = 0;                 ///< steps before step 0
    std::vector<Setting> settings;  ///< [world]'s other keys, in file order
    std::vector<BodyEntry> bodies;
    std::vector<ObstacleEntry> obstacles;
    std::vector<BallEntry> balls;
};

/// How things meet in a scene whose file has no `contacts`. A scene file
/// a user writes meets continuously; the scene copies that records keep
/// were written when a file without the key meant the programs' rules, and
/// a record must replay to the same bits, so those are read with these.
enum class UnwrittenContacts { Continuous, Programs };

/// Reads scene text; `fileName` names it in messages and its folder is
/// where the bodies' files are. False with one message in `error`.
bool parseScene(std::string_view text, const std::string& fileName, ScenePlan& plan, std::string& error,
                UnwrittenContacts unwritten = UnwrittenContacts::Continuous);
/// Reads a scene file ("NAME: cannot be opened: why" when it cannot be read).
bool readSceneFile(const std::string& fileName, ScenePlan& plan, std::string& error,
                   UnwrittenContacts unwritten = UnwrittenContacts::Continuous);
/// The text of `plan` as a scene file, every number written so that it
/// reads back to the same float; the bodies' files as their `mesh` says.
std::string sceneText(const ScenePlan& plan);
/// Whether `name` names a scene file rather than a mesh file (ends in .toml).
bool isSceneFileName(const std::string& name);
