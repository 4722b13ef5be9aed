#pragma once

// Scene files turned into worlds: the bodies read from their mesh files and
// placed, the obstacles and balls, the [world] settings by the settings
// table's names. A bad file is refused with one line naming the file and
// the line, and nothing of it is used.

#include <string>
#include <string_view>
#include <vector>

#include "io/SceneFile.h"
#include "model/Camera.h"
#include "playground/Settings.h"
#include "sim/World.h"

namespace playground {

/// A scene file ready to run.
struct LoadedScene {
    const SceneVariant* variant = nullptr;
    World::Setup setup;  ///< with the settings applied at every start
    std::string name;    ///< the file, for the panel
    Camera camera;       ///< the view it starts with
    ScenePlan plan;      ///< as the file has it (a record keeps a copy)
};

/// Reads scene file `fileName` (or, with `text`, that text under the name)
/// and every body's mesh file. False with one line "FILE:LINE: what" in `error`.
/// `unwritten` says how it meets without `contacts` (see UnwrittenContacts).
bool loadScene(const std::string& fileName, LoadedScene& scene, std::string& error,
               UnwrittenContacts unwritten = UnwrittenContacts::Continuous);
/// loadScene for a scene that a record names: each body's mesh file must be
/// a plain name beside the scene file (no folder, no "..", not absolute),
/// so that replaying someone's record reads no file outside its folder.
/// Without `contacts` it meets by the programs' rules, as it was recorded.
bool loadSceneBeside(const std::string& fileName, LoadedScene& scene, std::string& error);
bool loadSceneText(std::string_view text, const std::string& fileName, LoadedScene& scene, std::string& error);

/// Runs `scene` in `world`: its variant and its setup, from its start.
void startScene(World& world, const LoadedScene& scene);

}  // namespace playground
