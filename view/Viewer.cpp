// The desktop playground's shell: the window and its GL 3.3 core context
// through GLFW, the shader renderer drawing the playground's scene once per
// frame, the Dear ImGui panel, and the mouse and keys: left drag on the
// body holds a node, left drag beside it orbits, right drag pans, the wheel
// zooms, shift+click on the floor drops a ball, the letters do what they do
// in the programs.

#include "view/Viewer.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "render/Gl.h"
// The ImGui backends after the GL header: the OpenGL 3 backend brings its
// own loader and needs nothing from it.
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <glm/vec3.hpp>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io/FloorImage.h"
#include "io/MeshFile.h"
#include "io/MeshParser.h"
#include "io/StateFile.h"
#include "model/OutputFiles.h"
#include "model/PngFile.h"
#include "model/Process.h"
#include "model/TextureGenerator.h"
#include "playground/Playground.h"
#include "render/Picking.h"
#include "render/Renderer.h"
#include "render/ViewMath.h"
#include "stage/Stage.h"

namespace view {
namespace {

using playground::Playground;

/// A ball dropped with shift+click starts this high over the floor (model units).
constexpr float kDropHeight = 8.0f;
/// The panel's width in pixels.
constexpr float kPanelWidth = 340.0f;
/// The stages `wobble mesh import` reports, one line each, for the progress bar.
constexpr int kImportStages = 7;

/// A model file being imported by `wobble mesh import` in a child process,
/// so the window stays live.
struct Import {
    std::string model, meshFile, logFile;
    std::thread worker;
    std::atomic<bool> done{false};
    bool ok = false;
    std::string error;
};

/// An MP4 being written: frames piped into ffmpeg.
struct Video {
    /// Frames per second of the video: a frame drawn is written as often as
    /// the wall time since the start asks, so the video plays at the speed
    /// the window showed whatever its frame rate.
    static constexpr int kRate = 30;
    std::FILE* pipe = nullptr;
    std::string file;
    int width = 0, height = 0;
    double start = 0.0;
    long long written = 0;
};

/// A material slider while it is dragged: its value, applied when let go.
struct MaterialEdit {
    float value = 0.0f;
    bool active = false;
};

struct Shell {
    ViewOptions options;
    std::map<std::string, MaterialEdit> materialEdits;
    GLFWwindow* window = nullptr;
    std::unique_ptr<render::Renderer> renderer;
    std::unique_ptr<Playground> playground;
    stage::Stage stage;
    stage::Pointer pointer;
    bool showPanel = true, showHelp = false, quit = false;
    std::string message;  ///< the last thing the panel says: a screenshot saved, a file that did not load
    char modelPath[512] = "";
    std::unique_ptr<Import> import;
    Video video;
    // Figures of the readout.
    double fps = 0.0, stepSeconds = 0.0;
    int framesCounted = 0;
    double fpsSince = 0.0;
    int screenshots = 0;
    bool screenshotWanted = false;
    std::string title;
    double stable = 0.0, stableAt = -1.0;  ///< the stable time step estimate and when it was made
    /// The record, until the first body arrives: it replays with that body.
    std::unique_ptr<playground::Recorder> pendingRecorder;
};

void say(Shell& s, const std::string& text) {
    s.message = text;
    std::cout << text << std::endl;
}

// ---------------------------------------------------------------- bodies

/// Runs `body`; the first body starts the record, if one was asked for.
void useBody(Shell& s, Body body, const std::string& name, const std::string& meshFile) {
    s.playground->setBody(std::move(body), name);
    if (!s.pendingRecorder) return;
    s.pendingRecorder->comment("replay: wobble run --variant " + std::string(s.playground->scene().variant().name) +
                               " --mesh " + meshFile + " --events " + s.options.recordFile);
    s.playground->record(std::move(s.pendingRecorder));
}

bool isMeshFile(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    return ext == ".mesh" || ext == ".txt" || ext.empty();
}

/// The last line of a text file that is not empty.
std::string lastLine(const std::string& file) {
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

int lineCount(const std::string& file) {
    std::ifstream in(file);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

/// Starts importing model file `model` in a child process.
void startImport(Shell& s, const std::string& model) {
    if (s.import) return;  // one at a time
    auto im = std::make_unique<Import>();
    im->model = model;
    char dir[] = "/tmp/wobble-view-XXXXXX";
    if (!mkdtemp(dir)) {
        say(s, model + ": cannot make a folder for the import");
        return;
    }
    im->meshFile = std::string(dir) + "/imported.mesh";
    im->logFile = std::string(dir) + "/import.log";
    Import* raw = im.get();
    im->worker = std::thread([raw] {
        std::string self = "/proc/self/exe";
        raw->ok = runProgram({self, "mesh", "import", raw->model, "-o", raw->meshFile}, raw->logFile, raw->error);
        raw->done = true;
    });
    s.message = "importing " + model;
    std::cout << "importing " << model << std::endl;
    s.import = std::move(im);
}

/// Takes the body of a finished import, or says why there is none.
void finishImport(Shell& s) {
    if (!s.import || !s.import->done) return;
    Import& im = *s.import;
    im.worker.join();
    if (im.ok) {
        // A recorded session keeps the imported body beside the record, to replay it with.
        std::string meshFile = im.meshFile;
        if (s.pendingRecorder) {
            const std::string kept = s.options.recordFile + ".mesh";
            std::error_code failed;
            std::filesystem::copy_file(im.meshFile, kept, std::filesystem::copy_options::overwrite_existing, failed);
            if (!failed) meshFile = kept;
        }
        MeshParse mesh = loadMeshFile(meshFile);
        if (mesh.body) {
            useBody(s, std::move(*mesh.body), im.model, meshFile);
            say(s, "imported " + im.model);
        } else {
            say(s, mesh.error);
        }
    } else {
        // The importer's own one-line message, else why it did not run.
        std::string why = lastLine(im.logFile);
        if (why == "nothing was written") {
            std::ifstream in(im.logFile);
            for (std::string line; std::getline(in, line);)
                if (line.rfind("wobble mesh import: ", 0) == 0) why = line;
        }
        say(s, why.empty() ? im.error : why);
    }
    std::remove(im.meshFile.c_str());
    std::remove(im.logFile.c_str());
    const std::string dir = im.logFile.substr(0, im.logFile.rfind('/'));
    std::remove(dir.c_str());
    s.import.reset();
}

/// The variant's own body: from the working directory, as the programs read
/// it, or else the shipped one, so that `wobble view` shows the balloon
/// wherever it is started: installed, from the share folder beside the
/// program's (where the launchers find the programs' assets); in a build
/// tree, from the source tree's assets.
std::string defaultModel(const std::string& meshFile) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_regular_file(meshFile, error)) return meshFile;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    std::vector<fs::path> shipped = {fs::path(WOBBLE_SHIPPED_ASSETS) / meshFile};
    if (!error) shipped.insert(shipped.begin(), program.parent_path() / WOBBLE_BIN_TO_ASSETS / meshFile);
    for (const fs::path& file : shipped)
        if (fs::is_regular_file(file, error)) return file.lexically_normal().string();
    return meshFile;  // not there either: the panel says so
}

/// Opens a mesh file at once, or starts importing a model file; a file that
/// cannot be used leaves the body as it was.
void openModel(Shell& s, const std::string& name) {
    if (!isMeshFile(name)) {
        startImport(s, name);
        return;
    }
    MeshParse mesh = loadMeshFile(name);
    if (!mesh.body) {
        say(s, mesh.error);
        return;
    }
    useBody(s, std::move(*mesh.body), name, name);
    say(s, "opened " + name);
}

// ---------------------------------------------------------------- pictures

/// The window's picture as it is drawn now (back buffer, rows from the top).
RgbImage readPicture(Shell& s) {
    int width = 0, height = 0;
    glfwGetFramebufferSize(s.window, &width, &height);
    RgbImage image;
    image.width = width;
    image.height = height;
    std::vector<unsigned char> rows(std::size_t(width) * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    image.pixels.resize(rows.size());
    const std::size_t stride = std::size_t(width) * 3;
    for (int y = 0; y < height; ++y)
        std::copy_n(rows.data() + std::size_t(height - 1 - y) * stride, stride, image.pixels.data() + y * stride);
    return image;
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", std::localtime(&now));
    return text;
}

void saveScreenshot(Shell& s) {
    const std::string name = "wobble-view-" + timeStamp() + "-" + std::to_string(++s.screenshots) + ".png";
    std::string error;
    if (writePng(name, readPicture(s), error))
        say(s, "saved screenshot " + name);
    else
        say(s, "screenshot not saved: " + error);
}

void toggleVideo(Shell& s) {
    Video& v = s.video;
    if (v.pipe) {
        const int rc = pclose(v.pipe);
        v.pipe = nullptr;
        say(s, rc == 0 ? "saved video " + v.file
                       : "the video " + v.file + " failed (ffmpeg status " + std::to_string(rc) + ")");
        return;
    }
    glfwGetFramebufferSize(s.window, &v.width, &v.height);
    v.file = "wobble-view-" + timeStamp() + ".mp4";
    // Raw frames at a fixed rate; even sizes for H.264.
    const std::string command = "ffmpeg -nostdin -y -loglevel error -f rawvideo -pix_fmt rgb24 -s " +
                                std::to_string(v.width) + "x" + std::to_string(v.height) + " -r " +
                                std::to_string(Video::kRate) +
                                " -i - -vf 'pad=ceil(iw/2)*2:ceil(ih/2)*2' -c:v libx264 -pix_fmt yuv420p -crf 20 "
                                "-movflags +faststart 'file:" +
                                v.file + "'";
    v.pipe = popen(command.c_str(), "w");
    v.start = glfwGetTime();
    v.written = 0;
    if (v.pipe)
        say(s, "recording video " + v.file + " (v stops)");
    else
        say(s, "cannot start ffmpeg for the video");
}

void addVideoFrame(Shell& s) {
    Video& v = s.video;
    if (!v.pipe) return;
    RgbImage image = readPicture(s);
    if (image.width != v.width || image.height != v.height) {
        toggleVideo(s);  // a resized window ends the video
        return;
    }
    const long long due = static_cast<long long>((glfwGetTime() - v.start) * Video::kRate) + 1;
    for (; v.written < due; ++v.written) std::fwrite(image.pixels.data(), 1, image.pixels.size(), v.pipe);
}

// ---------------------------------------------------------------- input

Shell& shellOf(GLFWwindow* window) { return *static_cast<Shell*>(glfwGetWindowUserPointer(window)); }

/// Drops a ball over the floor point under the pointer; false when the pointer is not on the floor.
bool dropOnFloor(Shell& s, double x, double y, int width, int height) {
    const render::Ray ray = render::pixelRay(s.stage.frame().view, float(x), float(y), width, height);
    glm::vec3 where;
    if (!render::rayMeetsPlane(ray, render::Plane{glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f)}, where)) return false;
    const float half = s.stage.frame().floor == render::Floor::Textured ? 10.0f : 100.0f;  // the floor's extent
    if (std::fabs(where.x) > half || std::fabs(where.z) > half) return false;
    s.playground->dropBallAt({where.x, kDropHeight, where.z});
    return true;
}

void onMouseButton(GLFWwindow* window, int button, int action, int mods) {
    ImGui_ImplGlfw_MouseButtonCallback(window, button, action, mods);
    Shell& s = shellOf(window);
    if (action == GLFW_RELEASE) {
        s.pointer.release(*s.playground);
        return;
    }
    if (ImGui::GetIO().WantCaptureMouse) return;
    // The press acts where the last motion event put the pointer, not where
    // the pointer is now (glfwGetCursorPos asks the server): the motion
    // events queued after the press then move it from there.
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    s.stage.fill(*s.playground);  // act on what is shown now
    if (button == GLFW_MOUSE_BUTTON_RIGHT) {
        s.pointer.pressRight();
    } else if (button == GLFW_MOUSE_BUTTON_LEFT) {
        if ((mods & GLFW_MOD_SHIFT) && dropOnFloor(s, s.pointer.x(), s.pointer.y(), width, height)) return;
        s.pointer.pressLeft(s.stage, *s.playground, width, height);
    }
}

void onCursor(GLFWwindow* window, double x, double y) {
    Shell& s = shellOf(window);
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    s.pointer.moveTo(x, y, s.stage, *s.playground, width, height);
}

void onScroll(GLFWwindow* window, double dx, double dy) {
    ImGui_ImplGlfw_ScrollCallback(window, dx, dy);
    if (ImGui::GetIO().WantCaptureMouse) return;
    Shell& s = shellOf(window);
    // The wheel turned away from the user (positive) zooms in.
    stage::zoomBy(*s.playground, dy);
}

/// A key of the playground (a character, or Playground::kKeyBackspace).
void pressKey(Shell& s, unsigned char key) {
    switch (key) {
        case 'q':
            s.quit = true;
            return;
        case 'h':
            s.showPanel = !s.showPanel;
            return;
        case '?':
            s.showHelp = !s.showHelp;
            return;
        case 'p':
            s.screenshotWanted = true;  // taken once the frame is drawn, panel and all
            return;
        case 'v':
            toggleVideo(s);
            return;
        default:
            s.playground->key(key);
            stage::keepCameraInBounds(*s.playground);
    }
}

/// Whether the keyboard is moving through the panel (Ctrl+Tab, then the
/// arrows): space and Esc are then the panel's.
bool navigatingPanel() {
    const ImGuiIO& io = ImGui::GetIO();
    return io.NavActive && io.NavVisible;
}

void onChar(GLFWwindow* window, unsigned int codepoint) {
    ImGui_ImplGlfw_CharCallback(window, codepoint);
    if (ImGui::GetIO().WantTextInput || (codepoint == ' ' && navigatingPanel())) return;
    if (codepoint < 128) pressKey(shellOf(window), static_cast<unsigned char>(codepoint));
}

/// Backspace and Escape have no character.
void onKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
    if (action != GLFW_PRESS || ImGui::GetIO().WantTextInput) return;
    Shell& s = shellOf(window);
    if (key == GLFW_KEY_BACKSPACE) pressKey(s, Playground::kKeyBackspace);
    if (key == GLFW_KEY_ESCAPE && !navigatingPanel()) s.quit = true;
}

// ---------------------------------------------------------------- the panel

/// The help overlay: every key and mouse action.
void drawHelp(Shell& s) {
    static const char* const kLines[] = {
        "Mouse",
        "  left drag on the body   grab the node under the pointer and pull it",
        "  left drag elsewhere     orbit the camera",
        "  right drag              pan",
        "  wheel                   zoom",
        "  shift + click on floor  drop a ball there",
        "Keys",
        "  space        pause / run",
        "  .            one step while paused",
        "  backspace    reset to the start",
        "  g            drop a ball (or put the heavy ball back)",
        "  a            inflate / deflate",
        "  e, r         kick the body sideways, upwards",
        "  t, m, n, s   surface, springs, nodes, smooth shading",
        "  i k, j l, u  camera distance, angle, height (h is the panel here)",
        "  [ ]          slower, faster",
        "  c            reset the camera",
        "  p            save a PNG screenshot",
        "  v            start / stop an MP4 video",
        "  h            hide / show the panel",
        "  ?            this help",
        "  q, Esc       quit",
        "Panel",
        "  Ctrl+Tab     move into the panel; arrows choose, space presses,",
        "               left/right move a slider, Esc leaves",
    };
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowBgAlpha(0.9f);
    ImGui::Begin("Help (? closes)", &s.showHelp, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse);
    for (const char* line : kLines) ImGui::TextUnformatted(line);
    ImGui::End();
}

/// A slider of setting `name`; it changes the scene only when moved.
void settingSlider(Shell& s, const char* label, const char* name, float low, float high, const char* format,
                   ImGuiSliderFlags flags = 0) {
    float value = float(playground::settingValue(s.playground->scene(), name));
    if (ImGui::SliderFloat(label, &value, low, high, format, flags)) s.playground->setSetting(name, value);
}

/// The material's sliders: the name in the material section, the label,
/// the range; as on the web page.
struct MaterialSlider {
    const char* name;
    const char* label;
    float low, high;
};
constexpr MaterialSlider kMaterialSliders[] = {
    {"rest-length-factor", "rest length", 0.1f, 1.0f},
    {"bending", "bending", 0.0f, 600.0f},
    {"spring-linear", "spring", 0.005f, 0.3f},
    {"mass-per-area", "mass per area", 0.25f, 8.0f},
};

/// A slider of the body's material; the body is built again with the new
/// value once the slider is let go (building it on every move would restart
/// the body at each frame of the drag).
void materialSlider(Shell& s, const MaterialSlider& slider) {
    Material material = s.playground->scene().body().material;
    float value = 0.0f;
    for (const auto& [name, v] : materialValues(material))
        if (name == slider.name) value = float(v);
    MaterialEdit& edit = s.materialEdits[slider.name];
    if (!edit.active) edit.value = value;
    ImGui::SliderFloat(slider.label, &edit.value, slider.low, slider.high, "%.4g");
    edit.active = ImGui::IsItemActive();
    if (!ImGui::IsItemDeactivatedAfterEdit()) return;
    std::string error = setMaterialValue(material, slider.name, edit.value);
    if (error.empty()) s.playground->setMaterial(material, error);
    if (!error.empty()) say(s, error);
}

/// Writes the body with its material as a mesh file in the working directory.
void saveBody(Shell& s) {
    const std::string name = "wobble-view-" + timeStamp() + ".mesh";
    std::string error;
    if (writeFileAtomically(name, s.playground->meshText(), error))
        say(s, "saved the body as " + name);
    else
        say(s, "the body was not saved: " + error);
}

void drawPanel(Shell& s) {
    Playground& p = *s.playground;
    const playground::Readout r = p.readout();
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(kPanelWidth, io.DisplaySize.y), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.75f);
    ImGui::Begin("Wobbleton playground", nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);

    ImGui::Text("Body: %s (%s)", p.bodyName().c_str(), p.scene().variant().name);
    ImGui::Text("%d nodes, %d springs, %d faces, %d pinned", r.nodes, r.springs, r.triangles, r.pinned);

    if (!p.guardMessage().empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.35f, 1.0f));
        ImGui::TextWrapped("%s", p.guardMessage().c_str());
        ImGui::PopStyleColor();
    }
    if (!s.message.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.85f, 0.4f, 1.0f));
        ImGui::TextWrapped("%s", s.message.c_str());
        ImGui::PopStyleColor();
    }

    if (ImGui::CollapsingHeader("Readout", ImGuiTreeNodeFlags_DefaultOpen)) {
        const double perStep = s.stepSeconds;
        ImGui::Text("step %lld   %s   speed x%g", r.step, r.paused ? "paused" : "running", p.clock().speed);
        ImGui::Text("%.0f fps   step %.3f ms   %.1f ns/node", s.fps, perStep * 1e3,
                    r.nodes > 0 ? perStep * 1e9 / r.nodes : 0.0);
        ImGui::Text("volume %.4g   pressure %.4g", r.volume, r.insidePressure);
        ImGui::Text("inflate factor %.3g%s", r.pressure, r.inflating ? " (inflating)" : "");
        ImGui::Text("kinetic energy %.4g   balls %d", r.kineticEnergy, r.balls);
        ImGui::Text("lowest node %.3f   highest %.3f", r.lowest, r.highest);
        if (r.grabbed >= 0) ImGui::Text("holding node %d", r.grabbed);
    }
    if (ImGui::CollapsingHeader("Plots (last 1,000 steps)", ImGuiTreeNodeFlags_DefaultOpen)) {
        std::vector<float> volume, energy;
        for (const playground::HistorySample& h : p.history()) {
            volume.push_back(h.volume);
            energy.push_back(h.kineticEnergy);
        }
        const ImVec2 size(kPanelWidth - 30.0f, 60.0f);
        ImGui::PlotLines("##volume", volume.data(), int(volume.size()), 0, "volume", FLT_MAX, FLT_MAX, size);
        ImGui::PlotLines("##energy", energy.data(), int(energy.size()), 0, "kinetic energy", FLT_MAX, FLT_MAX, size);
    }
    if (ImGui::CollapsingHeader("Actions", ImGuiTreeNodeFlags_DefaultOpen)) {
        if (ImGui::Button(r.paused ? "Run (space)" : "Pause (space)")) p.togglePause();
        ImGui::SameLine();
        if (ImGui::Button("Step (.)")) p.stepOnce();
        ImGui::SameLine();
        if (ImGui::Button("Reset (bksp)")) p.reset();
        if (ImGui::Button("Ball (g)")) p.dropBall();
        ImGui::SameLine();
        if (ImGui::Button(r.inflating ? "Deflate (a)" : "Inflate (a)")) p.key('a');
        ImGui::SameLine();
        if (ImGui::Button("Kick (e)")) p.key('e');
        ImGui::SameLine();
        if (ImGui::Button("Kick (r)")) p.key('r');
        if (ImGui::Button("Slower ([)")) p.clock().slower();
        ImGui::SameLine();
        if (ImGui::Button("Faster (])")) p.clock().faster();
        ImGui::SameLine();
        if (ImGui::Button("Camera (c)")) p.key('c');
        if (ImGui::Button("Screenshot (p)")) s.screenshotWanted = true;
        ImGui::SameLine();
        if (ImGui::Button(s.video.pipe ? "Stop video (v)" : "Video (v)")) toggleVideo(s);
        ImGui::SameLine();
        if (ImGui::Button("Help (?)")) s.showHelp = !s.showHelp;
    }
    if (ImGui::CollapsingHeader("Settings", ImGuiTreeNodeFlags_DefaultOpen)) {
        const Scene& scene = p.scene();
        const float gas = float(scene.body().gas);
        settingSlider(s, "gas", "gas", 0.0f, std::max(gas * 4.0f, 1.0f), "%.4g");
        settingSlider(s, "stiffness", "stiffnessScale", 0.1f, 10.0f, "%.3g", ImGuiSliderFlags_Logarithmic);
        settingSlider(s, "damping", "drag", 0.0f, 0.5f, "%.3g");
        settingSlider(s, "gravity", "nodeGravity", 0.0f, 0.5f, "%.3g");
        settingSlider(s, "ball gravity", "ballGravity", 0.0f, 1.0f, "%.3g");
        settingSlider(s, "time step", "timeStep", 0.005f, 0.2f, "%.4g", ImGuiSliderFlags_Logarithmic);
        int substeps = scene.tuning().substeps;
        if (ImGui::SliderInt("substeps", &substeps, 1, 16)) p.setSetting("substeps", substeps);
        settingSlider(s, "ball mass", "ballMass", 0.1f, 100.0f, "%.3g", ImGuiSliderFlags_Logarithmic);
        settingSlider(s, "ball radius", "ballRadius", 0.1f, 3.0f, "%.3g");
        // Read from every spring: twice a second is enough for a hint.
        const double now = glfwGetTime();
        if (now - s.stableAt > 0.5) {
            s.stable = p.stableTimeStep();
            s.stableAt = now;
        }
        const double stable = s.stable;
        if (std::isfinite(stable)) ImGui::TextDisabled("stable time step about %.3g", stable);
    }
    if (ImGui::CollapsingHeader("Material (builds the body again)")) {
        for (const MaterialSlider& slider : kMaterialSliders) materialSlider(s, slider);
        if (ImGui::Button("Save the body with its material")) saveBody(s);
    }
    if (ImGui::CollapsingHeader("Body file", ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::InputText("##model", s.modelPath, sizeof s.modelPath);
        ImGui::SameLine();
        if (ImGui::Button("Open") && s.modelPath[0]) openModel(s, s.modelPath);
        if (s.import) {
            const float done = std::min(1.0f, float(lineCount(s.import->logFile)) / kImportStages);
            ImGui::ProgressBar(done, ImVec2(-1.0f, 0.0f), "importing");
        }
    }
    if (!s.options.recordFile.empty()) ImGui::TextDisabled("recording to %s", s.options.recordFile.c_str());
    ImGui::End();
}

/// The window's title says the state, for the user and for scripts that
/// wait for it.
void updateTitle(Shell& s) {
    const playground::Readout r = s.playground->readout();
    std::string title = "Wobbleton playground: step " + std::to_string(r.step) + (r.paused ? ", paused" : ", running") +
                        ", " + std::to_string(r.balls) + (r.balls == 1 ? " ball" : " balls");
    if (r.grabbed >= 0) title += ", holding node " + std::to_string(r.grabbed);
    if (r.blownUpAt >= 0) title += ", stopped by the guard";
    if (s.import) title += ", importing";
    if (title != s.title) {
        s.title = title;
        glfwSetWindowTitle(s.window, title.c_str());
    }
}

/// The floor image, made by the texture generator.
void uploadFloor(render::Renderer& renderer) {
    std::string ppm = makeFloorTexture();
    std::vector<unsigned char> image(kFloorImageBytes);
    std::FILE* in = fmemopen(ppm.data(), ppm.size(), "rb");
    std::ostringstream quiet;
    if (in && readFloorImage(in, image.data(), quiet) == FloorImageStatus::Ok)
        renderer.setFloorImage(image.data(), kFloorImageSize, kFloorImageSize);
    if (in) std::fclose(in);
}

/// One frame: the steps due, the scene, the panel.
void frame(Shell& s, double seconds) {
    finishImport(s);
    const auto before = std::chrono::steady_clock::now();
    const long long stepsBefore = s.playground->totalSteps();
    s.playground->advance(seconds);
    const long long stepped = s.playground->totalSteps() - stepsBefore;
    if (stepped > 0)
        s.stepSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count() / stepped;

    s.stage.fill(*s.playground);
    int width = 0, height = 0;
    glfwGetFramebufferSize(s.window, &width, &height);
    s.renderer->draw(s.stage.frame(), width, height);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    if (s.showPanel) drawPanel(s);
    if (s.showHelp) drawHelp(s);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (s.screenshotWanted) saveScreenshot(s);
    s.screenshotWanted = false;
    addVideoFrame(s);
    updateTitle(s);
    glfwSwapBuffers(s.window);
}

}  // namespace

int runViewer(const ViewOptions& options) {
    const SceneVariant* variant = findVariant(options.variant.c_str());
    if (!variant) {
        std::cerr << "wobble view: unknown variant " << options.variant << "\n";
        return 2;
    }
    Shell s;
    s.options = options;
    if (!options.recordFile.empty()) {
        std::string error;
        s.pendingRecorder = playground::Recorder::open(options.recordFile, error);
        if (!s.pendingRecorder) {
            std::cerr << "wobble view: " << error << "\n";
            return 1;
        }
    }
    if (!glfwInit()) {
        std::cerr << "wobble view: GLFW did not start (is there a display?)\n";
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    s.window = glfwCreateWindow(options.width, options.height, "Wobbleton playground", nullptr, nullptr);
    if (!s.window) {
        std::cerr << "wobble view: no window with an OpenGL 3.3 core context\n";
        glfwTerminate();
        return 1;
    }
    glfwSetWindowUserPointer(s.window, &s);
    glfwMakeContextCurrent(s.window);
    glfwSwapInterval(1);
    std::string error;
    s.renderer = render::Renderer::create(error);
    if (!s.renderer) {
        std::cerr << "wobble view: " << error << "\n";
        glfwDestroyWindow(s.window);
        glfwTerminate();
        return 1;
    }
    uploadFloor(*s.renderer);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini in the user's folder
    // Every widget of the panel from the keyboard too: Ctrl+Tab, the arrows, space.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(s.window, false);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    glfwSetMouseButtonCallback(s.window, onMouseButton);
    glfwSetCursorPosCallback(s.window, onCursor);
    glfwSetScrollCallback(s.window, onScroll);
    glfwSetCharCallback(s.window, onChar);
    glfwSetKeyCallback(s.window, onKey);
    glfwSetWindowFocusCallback(s.window, ImGui_ImplGlfw_WindowFocusCallback);
    glfwSetCursorEnterCallback(s.window, ImGui_ImplGlfw_CursorEnterCallback);

    // MODEL, or the variant's own body; without one the playground runs empty.
    s.playground = std::make_unique<Playground>(*variant, Body(), "(none)");
    // Every core for bodies large enough to gain, as wobble run; the same bits.
    if (options.threads > 0)
        s.playground->setThreads(options.threads, 0);
    else
        s.playground->setThreads(int(std::max(1u, std::thread::hardware_concurrency())));
    openModel(s, options.model.empty() ? defaultModel(variant->meshFile) : options.model);

    double last = glfwGetTime();
    s.fpsSince = last;
    while (!glfwWindowShouldClose(s.window) && !s.quit) {
        glfwPollEvents();
        const double now = glfwGetTime();
        frame(s, now - last);
        last = now;
        ++s.framesCounted;
        if (now - s.fpsSince >= 0.5) {
            s.fps = s.framesCounted / (now - s.fpsSince);
            s.framesCounted = 0;
            s.fpsSince = now;
        }
    }

    if (s.video.pipe) toggleVideo(s);
    if (s.import) {
        s.import->worker.join();  // the child ends on its own; its files go with it
        s.import->done = true;
        finishImport(s);
    }
    s.playground->finishRecord();
    if (s.pendingRecorder) s.pendingRecorder->finish(0);  // no body ever ran
    int status = 0;
    if (!options.stateFile.empty()) {
        // Through a part file, as every output of wobble: complete or none.
        PartFile state(options.stateFile);
        std::string why;
        if (state.open(why)) {
            writeState(state.stream(), s.playground->scene());
            if (state.commit(why)) why.clear();
        }
        if (!why.empty()) {
            std::cerr << "wobble view: " << why << "\n";
            status = 1;
        }
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    s.renderer.reset();
    glfwDestroyWindow(s.window);
    glfwTerminate();
    return status;
}

}  // namespace view
