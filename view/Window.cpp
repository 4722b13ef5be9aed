// The desktop playground's window and loop: a GLFW window with an OpenGL
// 3.3 core context, the shader renderer drawing the playground's scene once
// per frame beside the Dear ImGui panel, and the mouse and keys: left drag
// on the body holds a node, left drag beside it orbits, right drag pans,
// the wheel zooms, shift+click on the floor drops a ball, Ctrl+click on a
// node shows the forces on it, the keys do what
// the key table (playground/Keys.h) says. However the session ends (q, Esc,
// the window closed, Ctrl+C, a signal to end), the state and the record are
// written and nothing of an import is left behind.

#include "stage/Viewer.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "io/Printable.h"
#include "render/Gl.h"
// The ImGui backends after the GL header: the OpenGL 3 backend brings its
// own loader and needs nothing from it.
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "io/FloorImage.h"
#include "io/MeshFile.h"
#include "io/SceneFile.h"
#include "io/StateFile.h"
#include "model/OutputFiles.h"
#include "model/TextureGenerator.h"
#include "render/Picking.h"
#include "view/Shell.h"

namespace view {

void say(Shell& s, const std::string& text) {
    // One line on the panel and the console, whatever the text quotes.
    s.message = printable(text);
    std::cerr << s.message << std::endl;
}

SceneArea sceneArea(const Shell& s) {
    int width = 0, height = 0;
    glfwGetFramebufferSize(s.window, &width, &height);
    const int left = s.showPanel ? std::min(int(kPanelWidth), std::max(width - 1, 0)) : 0;
    return {left, width - left, height};
}

namespace {

/// A ball dropped with shift+click starts this high over the floor (model units).
constexpr float kDropHeight = 8.0f;

/// Set by a signal to end (Ctrl+C, a terminal closed, kill): the loop then
/// ends as a quit does, keeping the state and the record.
volatile std::sig_atomic_t signalled = 0;
void onSignal(int) { signalled = 1; }

void catchSignals() {
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    // Where wobble leaves these signals to its watcher thread, the watcher passes them on.
    handleEndingSignals(onSignal);
}

bool isMeshFile(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    const std::string ext =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : name.substr(dot);
    return ext == ".mesh" || ext == ".txt" || ext.empty();
}

/// The variant's own body: from the working directory, as the programs read
/// it, or else the shipped one (installed beside the program, or in the
/// source tree of a build), so that `wobble view` shows the balloon
/// wherever it is started.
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

Shell& shellOf(GLFWwindow* window) { return *static_cast<Shell*>(glfwGetWindowUserPointer(window)); }

/// Whether pixel (x, y) of the window is on the scene, not the panel.
bool onScene(const Shell& s, double x) { return x >= sceneArea(s).left; }

/// Drops a ball over the floor point under the pointer; false when the pointer is not on the floor.
bool dropOnFloor(Shell& s, double x, double y, const SceneArea& area) {
    const render::Ray ray = render::pixelRay(s.stage.frame().view, float(x), float(y), area.width, area.height);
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
    const SceneArea area = sceneArea(s);
    s.stage.fill(*s.playground);  // act on what is shown now
    if (button == GLFW_MOUSE_BUTTON_RIGHT) {
        s.pointer.pressRight();
    } else if (button == GLFW_MOUSE_BUTTON_LEFT) {
        if ((mods & GLFW_MOD_SHIFT) && dropOnFloor(s, s.pointer.x(), s.pointer.y(), area)) return;
        if (mods & GLFW_MOD_CONTROL) {
            s.pointer.pick(s.stage, *s.playground, area.width, area.height);
            return;
        }
        s.pointer.pressLeft(s.stage, *s.playground, area.width, area.height);
    }
}

void onCursor(GLFWwindow* window, double x, double y) {
    Shell& s = shellOf(window);
    const SceneArea area = sceneArea(s);
    // The pointer in the scene's own pixels, wherever it is.
    s.pointer.moveTo(x - area.left, y, s.stage, *s.playground, area.width, area.height);
}

void onScroll(GLFWwindow* window, double dx, double dy) {
    ImGui_ImplGlfw_ScrollCallback(window, dx, dy);
    Shell& s = shellOf(window);
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    if (ImGui::GetIO().WantCaptureMouse || !onScene(s, x)) return;
    // The wheel turned away from the user (positive) zooms in.
    stage::zoomBy(*s.playground, dy);
}

/// A key of the key table: the playground's actions, or the shell's own.
void pressKey(Shell& s, unsigned char key) {
    const playground::KeyRow* row = stage::pressKey(*s.playground, key, playground::kDesktop);
    if (!row) return;
    switch (row->action) {
        case playground::Action::Quit:
            s.quit = true;
            break;
        case playground::Action::Panel:
            s.showPanel = !s.showPanel;
            break;
        case playground::Action::Help:
            s.showHelp = !s.showHelp;
            break;
        case playground::Action::Screenshot:
            s.screenshotWanted = true;  // taken once the scene of this frame is drawn
            break;
        case playground::Action::Video:
            toggleVideo(s);
            break;
        default:
            break;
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

/// Backspace, Escape and F2 have no character.
void onKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
    if (action != GLFW_PRESS || ImGui::GetIO().WantTextInput) return;
    Shell& s = shellOf(window);
    if (key == GLFW_KEY_BACKSPACE) pressKey(s, playground::kKeyBackspace);
    if (key == GLFW_KEY_F2) pressKey(s, playground::kKeyF2);
    if (key == GLFW_KEY_ESCAPE && !navigatingPanel()) pressKey(s, playground::kKeyEscape);
}

/// A file dropped on the window is opened as if named on the command line:
/// a mesh, a scene or a model to import.
void onDrop(GLFWwindow* window, int count, const char** paths) {
    if (count > 0) openModel(shellOf(window), paths[0]);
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
    // The step count goes on through a reset; the model time starts again.
    char time[48];
    std::snprintf(time, sizeof time, ", model time %.4g", r.modelTime);
    title += time;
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

/// One frame: the steps due, the scene, the pictures taken of it, the panel.
void frame(Shell& s, double seconds) {
    finishImport(s);
    // No body yet (an import still running): nothing to step.
    if (s.playground->world().nodeCount() > 0) {
        const auto before = std::chrono::steady_clock::now();
        const long long stepsBefore = s.playground->totalSteps();
        s.playground->advance(seconds);
        const long long stepped = s.playground->totalSteps() - stepsBefore;
        if (stepped > 0)
            s.stepSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count() / stepped;
    }

    const SceneArea area = sceneArea(s);
    s.stage.setAspect(area.width, area.height);
    s.stage.fill(*s.playground);
    s.renderer->draw(s.stage.frame(), area.width, area.height, area.left);
    // Screenshots and videos show the scene, not the panel.
    if (s.screenshotWanted) saveScreenshot(s);
    s.screenshotWanted = false;
    addVideoFrame(s);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    if (s.showPanel) drawPanel(s);
    drawSkinLegend(s, area);
    if (s.showHelp) drawHelp(s);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    updateTitle(s);
    glfwSwapBuffers(s.window);
}

/// The end of a session, however it came: the video finished, an import
/// ended and its folder gone, the record's end line and the state written.
int endSession(Shell& s) {
    if (s.video.encoder.running()) toggleVideo(s);
    stopImport(s);
    s.playground->finishRecord();
    if (s.pendingRecorder) s.pendingRecorder->finish(0);  // no body ever ran
    if (s.options.stateFile.empty()) return 0;
    // Through a part file, as every output of wobble: complete or none.
    PartFile state(s.options.stateFile);
    std::string why;
    if (state.open(why)) {
        writeState(state.stream(), s.playground->world());
        if (state.commit(why)) why.clear();
    }
    if (why.empty()) return 0;
    std::cerr << faultLine("wobble view", why) << "\n";
    return 1;
}

}  // namespace

void useBody(Shell& s, Body body, const std::string& name) {
    std::string error;
    if (!s.playground->setBody(std::move(body), name, error)) say(s, "the record lost this body: " + error);
    s.playground->setPaused(false);
    if (!s.pendingRecorder) return;
    if (!s.playground->record(std::move(s.pendingRecorder), error)) say(s, "the record cannot keep the body: " + error);
}

void useScene(Shell& s, const playground::LoadedScene& scene) {
    std::string error;
    if (!s.playground->setScene(scene, error)) say(s, "the record lost this scene: " + error);
    s.playground->setPaused(false);
    if (!s.pendingRecorder) return;
    if (!s.playground->record(std::move(s.pendingRecorder), error))
        say(s, "the record cannot keep the scene: " + error);
}

void openModel(Shell& s, const std::string& name) {
    if (isSceneFileName(name)) {
        playground::LoadedScene scene;
        std::string error;
        if (!playground::loadScene(name, scene, error)) {
            say(s, error);
            return;
        }
        useScene(s, scene);
        say(s, "opened " + name);
        return;
    }
    if (!isMeshFile(name)) {
        startImport(s, name);
        return;
    }
    MeshParse mesh = loadMeshFile(name);
    if (!mesh.body) {
        say(s, mesh.error);
        return;
    }
    useBody(s, std::move(*mesh.body), name);
    say(s, "opened " + name);
}

int runViewer(const ViewOptions& options) {
    const SceneVariant* variant = findVariant(options.variant.c_str());
    if (!variant) {
        std::cerr << faultLine("wobble view", "unknown variant " + options.variant) << "\n";
        return 2;
    }
    Shell s;
    s.options = options;
    if (!options.recordFile.empty()) {
        std::string error;
        s.pendingRecorder = playground::Recorder::open(options.recordFile, error);
        if (!s.pendingRecorder) {
            std::cerr << faultLine("wobble view", error) << "\n";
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
        std::cerr << faultLine("wobble view", error) << "\n";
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
    glfwSetDropCallback(s.window, onDrop);
    glfwSetWindowFocusCallback(s.window, ImGui_ImplGlfw_WindowFocusCallback);
    glfwSetCursorEnterCallback(s.window, ImGui_ImplGlfw_CursorEnterCallback);
    catchSignals();

    // MODEL, or the variant's own body; until one arrives nothing steps.
    s.playground = std::make_unique<playground::Playground>(*variant, Body(), "(none yet)");
    // As wobble run: the threads asked for, else World::kDefaultThreads; the same bits.
    if (options.threads > 0)
        s.playground->setThreads(options.threads, 0);
    else
        s.playground->setThreads(World::kDefaultThreads);
    if (options.scene) {
        // The scene file the command read: not read again.
        useScene(s, *options.scene);
        say(s, "opened " + options.model);
    } else {
        openModel(s, options.model.empty() ? defaultModel(variant->meshFile) : options.model);
    }

    double last = glfwGetTime();
    s.fpsSince = last;
    while (!glfwWindowShouldClose(s.window) && !s.quit && !signalled) {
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

    const int status = endSession(s);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    s.renderer.reset();
    glfwDestroyWindow(s.window);
    glfwTerminate();
    return status;
}

}  // namespace view
