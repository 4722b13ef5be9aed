#pragma once

// The desktop playground's shell, shared by its parts: the window and loop
// (Window.cpp), the panel and help (Panel.cpp), screenshots and videos
// (Capture.cpp) and the background import of model files (Import.cpp).

#include <memory>
#include <string>
#include <vector>

#include "model/Process.h"
#include "model/Video.h"
#include "playground/Playground.h"
#include "render/Renderer.h"
#include "stage/Stage.h"
#include "stage/Viewer.h"

struct GLFWwindow;

namespace view {

/// The panel's width in pixels; the scene is drawn beside it.
constexpr float kPanelWidth = 340.0f;

/// A model file being imported by `wobble mesh import` in a child process,
/// so the window stays live and a quit can end it at once.
struct Import {
    std::string model;
    TempFolder folder;  ///< the mesh written and the import's report
    ChildProcess child;
    std::string meshFile() const { return folder.file("imported.mesh"); }
    std::string logFile() const { return folder.file("import.log"); }
};

/// An MP4 of the scene being written as the window shows it.
struct Video {
    /// Frames per second of the video: a frame drawn is written as often as
    /// the wall time since the start asks, so the video plays at the speed
    /// the window showed whatever its frame rate.
    static constexpr int kRate = 30;
    VideoEncoder encoder;
    double start = 0.0;
    long long written = 0;
};

/// A change the panel made that Undo takes back: a setting or a material
/// value and what it was before.
struct Change {
    bool material = false;
    std::string name;
    double before = 0.0;
};

/// A slider while it is dragged: the value it started from.
struct Drag {
    double before = 0.0;
    float value = 0.0f;  ///< a material slider's value, applied when let go
    bool active = false;
};

/// The scene's part of the window: right of the panel when it is shown.
struct SceneArea {
    int left = 0, width = 0, height = 0;
};

struct Shell {
    ViewOptions options;
    GLFWwindow* window = nullptr;
    std::unique_ptr<render::Renderer> renderer;
    std::unique_ptr<playground::Playground> playground;
    stage::Stage stage;
    stage::Pointer pointer;
    bool showPanel = true, showHelp = false, quit = false;
    std::string message;       ///< the last thing the panel says: a file saved, one that did not load
    std::string importReport;  ///< what the last import found (its gas, the outline it keeps)
    bool importWarning = false;
    char modelPath[512] = "";
    std::unique_ptr<Import> import;
    Video video;
    bool screenshotWanted = false;
    int screenshots = 0;
    std::vector<Change> changes;  ///< for Undo, the newest last
    std::vector<Drag> settingDrags, materialDrags;
    // Figures of the readout.
    double fps = 0.0, stepSeconds = 0.0;
    int framesCounted = 0;
    double fpsSince = 0.0;
    double stable = 0.0, stableAt = -1.0;  ///< the stable substep estimate and when it was made
    std::string title;
    /// The record, until the first body arrives: it replays with that body.
    std::unique_ptr<playground::Recorder> pendingRecorder;
};

/// Says `text` in the panel and on standard error.
void say(Shell& s, const std::string& text);
/// The scene's part of the window now.
SceneArea sceneArea(const Shell& s);

// Window.cpp
/// Runs `body` named `name`; the first body starts the record, if one was asked for.
void useBody(Shell& s, Body body, const std::string& name);
/// Opens a mesh file at once, or starts importing a model file; a file that
/// cannot be used leaves the body as it was.
void openModel(Shell& s, const std::string& name);

// Panel.cpp
void drawPanel(Shell& s);
void drawHelp(Shell& s);
/// The skin colouring's legend at the top right of the scene, while the skin is coloured.
void drawSkinLegend(const Shell& s, const SceneArea& area);

// Capture.cpp
/// Saves the scene as it is drawn now as a PNG in the working folder.
void saveScreenshot(Shell& s);
/// Starts or stops the video.
void toggleVideo(Shell& s);
/// The scene as drawn now into the video, as often as its rate asks.
void addVideoFrame(Shell& s);

// Import.cpp
/// Starts importing model file `model`.
void startImport(Shell& s, const std::string& model);
/// Takes the body of a finished import, or says why there is none.
void finishImport(Shell& s);
/// Ends an import that is still running and leaves nothing of it behind.
void stopImport(Shell& s);
/// How far the import is, from 0 to 1, and its last line.
float importProgress(const Shell& s, std::string& lastLine);

}  // namespace view
