#pragma once

// A scene file: a world of several bodies, obstacles and balls, in TOML
// (read with toml++), e.g.
//
//   [world]
//   variant = "jellona"        # the step's values and ball rain of jellona (default) or "mesh"
//   friction = 0.4             # Coulomb friction at the floor, the obstacles and between bodies
//   contacts = "programs"     # how things meet: "programs" (the programs' own rules, default) or "continuous"
//   settle = 200               # steps run before step 0, so the bodies start at rest (default 0)
//   gravity = 0.08             # any setting of `set NAME VALUE`, by the same name
//
//   [[body]]
//   mesh = "balloon.mesh"      # relative to the scene file; its material comes with it
//   at = [0.0, 0.0, 0.0]       # moves every node
//   velocity = [0.0, 0.0, 0.0] # every node's start speed
//   pin = "floor"              # "floor" (the nodes built on it) or "none" (a free body)
//   self-contact = false       # its nodes meet its own faces too
//   gas = 8.0                  # instead of the mesh file's
//   drag = 0.02                # its nodes' drag, instead of the world's
//
//   [[obstacle]]
//   shape = "box"              # "box", "sphere", "capsule" or "plane"
//   center = [3.0, 1.0, 0.0]
//   size = [2.0, 2.0, 2.0]     # box: full extents; sphere: radius in size[0]; capsule: radius, length
//   tilt = [0.0, 0.0, 20.0]    # degrees about x, y, z
//   velocity = [0.0, 0.0, 0.0]
//   stop = 4.0                 # model time at which a moving obstacle stops (default never)
//
//   [camera]                   # where the view starts (the programs' own unless given)
//   distance = 8.6             # from the vertical axis, model units
//   height = 5.7               # of the eye, model units
//   angle = 0.0                # degrees from the +z side towards +x
//
//   [[ball]]
//   at = [0.0, 10.0, 0.0]
//   radius = 0.6
//   velocity = [0.0, 0.0, 0.0]
//
// Reading only: the syntax, the keys and their types, one message
// "FILE:LINE: what is wrong" for the first fault. What the names mean (the
// settings, the bodies' files) is the playground's (playground/Scenes.h).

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
    ContactModel contacts = ContactModel::Programs;
    int settle = 0;                 ///< steps before step 0
    std::vector<Setting> settings;  ///< [world]'s other keys, in file order
    std::vector<BodyEntry> bodies;
    std::vector<ObstacleEntry> obstacles;
    std::vector<BallEntry> balls;
};

/// Reads scene text; `fileName` names it in messages and its folder is
/// where the bodies' files are. False with one message in `error`.
bool parseScene(std::string_view text, const std::string& fileName, ScenePlan& plan, std::string& error);
/// Reads a scene file ("NAME: cannot be opened: why" when it cannot be read).
bool readSceneFile(const std::string& fileName, ScenePlan& plan, std::string& error);
/// The text of `plan` as a scene file, every number written so that it
/// reads back to the same float; the bodies' files as their `mesh` says.
std::string sceneText(const ScenePlan& plan);
/// Whether `name` names a scene file rather than a mesh file (ends in .toml).
bool isSceneFileName(const std::string& name);
