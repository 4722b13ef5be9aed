// The page's shell: the canvas as a GLFW window with a WebGL 2 context, the
// shader renderer drawing the playground's scene once per animation frame,
// and the mouse and keys as in the desktop playground: left drag on the
// body holds a node, left drag beside it orbits, right drag pans, the wheel zooms, Ctrl+click on a node shows the
// forces on it, the letters do what they do in jellona and space pauses.

#include "web/Shell.h"

#include <emscripten/emscripten.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "io/FloorImage.h"
#include "io/MeshParser.h"
#include "model/MeshGenerator.h"
#include "model/TextureGenerator.h"
#include "render/Renderer.h"
#include "stage/Stage.h"
#include "web/Replay.h"

namespace web {
namespace {

/// The canvas's drawing size at start: the desktop programs' window.
constexpr int kCanvasWidth = 1024;
constexpr int kCanvasHeight = 768;
struct Shell {
    GLFWwindow* window = nullptr;
    std::unique_ptr<render::Renderer> renderer;
    std::unique_ptr<Playground> playground;
    stage::Stage stage;
    stage::Pointer pointer;
    Replay replay;
    double lastTime = 0.0;
    long long frames = 0;
};

Shell& shell() {
    static Shell s;
    return s;
}

/// The scene as it is now, into the canvas.
void render() {
    Shell& s = shell();
    s.stage.fill(*s.playground);
    int width = 0, height = 0;
    glfwGetFramebufferSize(s.window, &width, &height);
    s.renderer->draw(s.stage.frame(), width, height);
}

void drawFrame() {
    Shell& s = shell();
    const double now = emscripten_get_now();
    // A record being played steps the world as the record says, else the user's clock does.
    if (s.replay.active())
        s.replay.advance(*s.playground, (now - s.lastTime) / 1000.0);
    else
        s.playground->advance((now - s.lastTime) / 1000.0);
    s.lastTime = now;
    render();
    if (++s.frames == 1) EM_ASM(if (Module.onFirstFrame) Module.onFirstFrame(););
}

void onMouseButton(GLFWwindow* window, int button, int action, int mods) {
    Shell& s = shell();
    if (action == GLFW_RELEASE) {
        s.pointer.release(*s.playground);
        return;
    }
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    s.pointer.placeAt(x, y);
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    if (button == GLFW_MOUSE_BUTTON_RIGHT)
        s.pointer.pressRight();
    else if (button == GLFW_MOUSE_BUTTON_LEFT && (mods & GLFW_MOD_CONTROL))
        s.pointer.pick(s.stage, *s.playground, width, height);
    else if (button == GLFW_MOUSE_BUTTON_LEFT)
        s.pointer.pressLeft(s.stage, *s.playground, width, height);
}

void onCursor(GLFWwindow* window, double x, double y) {
    Shell& s = shell();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    s.pointer.moveTo(x, y, s.stage, *s.playground, width, height);
}

void onScroll(GLFWwindow*, double, double dy) {
    // Emscripten's GLFW passes the browser's wheel sign (negative for the
    // wheel turned away from the user), the opposite of the desktop's GLFW;
    // away from the user zooms in, as in the desktop playground.
    stage::zoomBy(*shell().playground, dy < 0 ? 1.0 : (dy > 0 ? -1.0 : 0.0));
}

void onChar(GLFWwindow*, unsigned int codepoint) {
    if (codepoint >= 128) return;
    stage::pressKey(*shell().playground, static_cast<unsigned char>(codepoint), playground::kPage);
}

/// Backspace has no character; it resets, as in the desktop playground.
void onKey(GLFWwindow*, int key, int, int action, int) {
    if (key == GLFW_KEY_BACKSPACE && action == GLFW_PRESS)
        stage::pressKey(*shell().playground, playground::kKeyBackspace, playground::kPage);
}

/// The floor image, made by the texture generator rather than downloaded.
void uploadFloor(render::Renderer& renderer) {
    std::string ppm = makeFloorTexture();
    std::vector<unsigned char> image(kFloorImageBytes);
    std::FILE* in = fmemopen(ppm.data(), ppm.size(), "rb");
    if (in && readFloorImage(in, image.data(), std::cerr) == FloorImageStatus::Ok)
        renderer.setFloorImage(image.data(), kFloorImageSize, kFloorImageSize);
    if (in) std::fclose(in);
}

/// jellona's body, as the generator makes assets/balloon.mesh.
std::unique_ptr<Playground> startPlayground() {
    BodyMesh mesh;
    makeShape("balloon", knownShapes()[0].defaultLevel, mesh);
    MeshParse parsed = parseMesh(writeMeshText(mesh), "balloon.mesh");
    return std::make_unique<Playground>(kJellonaVariant, parsed.body ? std::move(*parsed.body) : Body(),
                                        "balloon.mesh");
}

}  // namespace

Playground& playground() { return *shell().playground; }
Replay& replay() { return shell().replay; }
void drawNow() { render(); }
render::View currentView() { return stage::viewOf(*shell().playground); }
long long framesDrawn() { return shell().frames; }
void canvasSize(int& width, int& height) { glfwGetFramebufferSize(shell().window, &width, &height); }

}  // namespace web

int main() {
    using namespace web;
    Shell& s = shell();
    if (!glfwInit()) {
        std::cerr << "wobbleton: GLFW did not start\n";
        return 1;
    }
    s.window = glfwCreateWindow(kCanvasWidth, kCanvasHeight, "Wobbleton", nullptr, nullptr);
    if (!s.window) {
        std::cerr << "wobbleton: no WebGL 2 context\n";
        return 1;
    }
    glfwMakeContextCurrent(s.window);
    std::string error;
    s.renderer = render::Renderer::create(error);
    if (!s.renderer) {
        std::cerr << "wobbleton: " << error << "\n";
        return 1;
    }
    uploadFloor(*s.renderer);
    s.playground = startPlayground();
    glfwSetMouseButtonCallback(s.window, onMouseButton);
    glfwSetCursorPosCallback(s.window, onCursor);
    glfwSetScrollCallback(s.window, onScroll);
    glfwSetCharCallback(s.window, onChar);
    glfwSetKeyCallback(s.window, onKey);
    s.lastTime = emscripten_get_now();
    // One frame per animation frame of the browser; main returns and the
    // runtime stays for the loop and the page's calls.
    emscripten_set_main_loop(drawFrame, 0, false);
    return 0;
}
