#pragma once

/// The desktop playground: a GLFW window with an OpenGL 3.3 core context,
/// the shader renderer drawing the playground's scene, and a Dear ImGui
/// panel with the readout, the plots and the sliders.
///
/// Declared here, below the shells, and defined by view/ (the library
/// wobble_view): `wobble view` (tools/) opens the window through this
/// header without including another shell.

#include <optional>
#include <string>

#include "playground/Scenes.h"

namespace view {

struct ViewOptions {
    std::string model;  ///< a mesh file, a scene file or a model file to import; empty: the variant's own
    /// The scene file `model` names, read once by the command that checked
    /// it, so the window opens what was checked.
    std::optional<playground::LoadedScene> scene;
    std::string variant = "jellona";
    std::string recordFile;  ///< the events of the session, for `wobble run --events`
    std::string stateFile;   ///< the final state, as `wobble run --state` writes it
    int width = 1024, height = 768;
    int threads = 0;  ///< the step's threads; 0: World::kDefaultThreads
};

/// Runs the playground until the window is closed or q or Esc is pressed;
/// returns the exit status.
int runViewer(const ViewOptions& options);

}  // namespace view
