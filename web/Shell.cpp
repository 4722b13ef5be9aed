// The page's shell: the canvas as a GLFW window with a WebGL 2 context, the
// shader renderer drawing the playground's scene once per animation frame,
// and the mouse and keys as in the desktop playground: left drag on the
// body holds a node, left drag beside it orbits, right drag pans, the wheel zooms, the letters do what they do in
// jellona and space pauses.

#include "web/Shell.h"

#include <emscripten/emscripten.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "io/FloorImage.h"
#include "io/MeshParser.h"
#include "render/Picking.h"
#include "render/Renderer.h"
#include "render/ViewMath.h"
#include "tools/MeshGenerator.h"
#include "tools/TextureGenerator.h"

namespace web {
namespace {

/// The canvas's drawing size at start: the desktop programs' window.
constexpr int kCanvasWidth = 1024;
constexpr int kCanvasHeight = 768;
/// Where the camera looks (camera units), as in the desktop programs.
const glm::vec3 kLookAt(0.0f, 40.0f, 0.0f);
/// Orbiting: radians of turn and camera units of height per pixel dragged.
constexpr float kOrbitRadiansPerPixel = 0.01f;
constexpr float kOrbitHeightPerPixel = 1.0f;
/// Zoom: the camera's distance changes by this factor per wheel notch, and
/// stays between these distances (camera units).
constexpr double kZoomPerNotch = 1.1;
constexpr float kNearestDistance = 60.0f;
constexpr float kFarthestDistance = 3000.0f;

/// What a mouse drag does, chosen when the button goes down.
enum class Drag { None, Hold, Orbit, Pan };

struct Shell {
    GLFWwindow* window = nullptr;
    std::unique_ptr<render::Renderer> renderer;
    std::unique_ptr<Playground> playground;
    render::Frame frame;
    std::uint64_t uploadedRevision = 0;
    std::vector<std::uint32_t> triangles, springs;
    Drag drag = Drag::None;
    render::Plane holdPlane;
    double lastX = 0.0, lastY = 0.0;
    double lastTime = 0.0;
    long long frames = 0;
};

Shell& shell() {
    static Shell s;
    return s;
}

/// The body's node numbers as the renderer takes them, once per body.
void refreshBodyIndices(Shell& s) {
    const Body& body = s.playground->scene().body();
    s.triangles.clear();
    for (const Body::Face& f : body.faces)
        s.triangles.insert(s.triangles.end(), {std::uint32_t(f.a), std::uint32_t(f.b), std::uint32_t(f.c)});
    s.springs.clear();
    for (const Body::Link& l : body.springs)
        s.springs.insert(s.springs.end(), {std::uint32_t(l.a), std::uint32_t(l.b)});
    s.uploadedRevision = s.playground->bodyRevision();
}

render::View viewOf(const Shell& s) {
    double eye[3];
    s.playground->camera().eye(eye);
    const Vec3& p = s.playground->pan();
    const glm::vec3 pan(p.x, p.y, p.z);
    render::View view;
    view.eye = glm::vec3(float(eye[0]), float(eye[1]), float(eye[2])) + pan;
    view.lookAt = kLookAt + pan;
    return view;
}

/// Fills the frame from the scene: the nodes' positions and normals are
/// read in place from the scene's node records.
void fillFrame(Shell& s) {
    const Scene& scene = s.playground->scene();
    if (s.uploadedRevision != s.playground->bodyRevision()) refreshBodyIndices(s);
    render::Frame& f = s.frame;
    const std::size_t nodes = scene.nodes().size();
    const Node* first = scene.nodes().data();
    f.body.positions = {nodes ? &first->position.x : nullptr, nodes, sizeof(Node)};
    f.body.normals = {nodes ? &first->normal.x : nullptr, nodes, sizeof(Node)};
    f.body.triangles = {s.triangles.data(), s.triangles.size() / 3};
    f.body.springs = {s.springs.data(), s.springs.size() / 2};
    f.body.shapeRevision = s.playground->bodyRevision();
    f.flags = {scene.showTriangles, scene.showMesh, scene.showNodes, scene.smoothSurface};
    f.balls.clear();
    const bool heavy = scene.variant.ballKind == BallKind::Heavy;
    if (heavy) {
        const Vec3& p = scene.heavyBall().position;
        f.balls.push_back(render::heavyBall({p.x, p.y, p.z}, scene.ballRadius()));
    } else if (scene.showBalls) {
        for (const Ball& b : scene.balls())
            f.balls.push_back(
                render::fallingBall({b.position.x, b.position.y, b.position.z}, scene.tuning().ballRadius));
    }
    // jellona's textured floor and turning light; jellona_mesh's black floor
    // and a light fixed to the viewer.
    f.floor = heavy ? render::Floor::Black : render::Floor::Textured;
    f.light.turnsWithScene = !heavy;
    f.view = viewOf(s);
}

void drawFrame() {
    Shell& s = shell();
    const double now = emscripten_get_now();
    s.playground->advance((now - s.lastTime) / 1000.0);
    s.lastTime = now;
    fillFrame(s);
    int width = 0, height = 0;
    glfwGetFramebufferSize(s.window, &width, &height);
    s.renderer->draw(s.frame, width, height);
    if (++s.frames == 1) EM_ASM(if (Module.onFirstFrame) Module.onFirstFrame(););
}

/// The node under the pointer, or -1.
int nodeUnder(const Shell& s, double x, double y, int width, int height) {
    const render::Ray ray = render::pixelRay(s.frame.view, float(x), float(y), width, height);
    const render::FaceHit hit = render::pickFace(ray, s.frame.body.positions, s.frame.body.triangles);
    if (!hit.hit) return -1;
    return int(render::nearestCorner(s.frame.body.positions, s.frame.body.triangles, hit.face, hit.point));
}

void onMouseButton(GLFWwindow* window, int button, int action, int) {
    Shell& s = shell();
    if (action == GLFW_RELEASE) {
        s.playground->release();
        s.drag = Drag::None;
        return;
    }
    glfwGetCursorPos(window, &s.lastX, &s.lastY);
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    fillFrame(s);  // pick what is shown now
    if (button == GLFW_MOUSE_BUTTON_RIGHT) {
        s.drag = Drag::Pan;
    } else if (button == GLFW_MOUSE_BUTTON_LEFT) {
        const int node = nodeUnder(s, s.lastX, s.lastY, width, height);
        if (node >= 0 && s.playground->grab(node)) {
            s.drag = Drag::Hold;
            s.holdPlane = render::facingPlane(s.frame.view, s.frame.body.positions.at(std::size_t(node)));
        } else {
            s.drag = Drag::Orbit;
        }
    }
}

/// Moves the eye and the look-at point sideways and up by pixels dragged.
void panBy(Shell& s, double dx, double dy, int height) {
    const render::View view = viewOf(s);
    const glm::vec3 forward = glm::normalize(view.lookAt - view.eye);
    const glm::vec3 right = glm::normalize(glm::cross(forward, view.up));
    const glm::vec3 up = glm::cross(right, forward);
    // At the look-at point, one pixel covers this many camera units.
    const float perPixel = 2.0f * glm::length(view.lookAt - view.eye) *
                           std::tan(glm::radians(view.fieldOfViewDegrees) / 2.0f) / float(std::max(height, 1));
    const glm::vec3 by = (-float(dx) * right + float(dy) * up) * perPixel;
    s.playground->pan().add({by.x, by.y, by.z});
}

void onCursor(GLFWwindow* window, double x, double y) {
    Shell& s = shell();
    const double dx = x - s.lastX, dy = y - s.lastY;
    s.lastX = x;
    s.lastY = y;
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    Camera& camera = s.playground->camera();
    switch (s.drag) {
        case Drag::Hold: {
            glm::vec3 where;
            const render::Ray ray = render::pixelRay(s.frame.view, float(x), float(y), width, height);
            if (render::rayMeetsPlane(ray, s.holdPlane, where)) s.playground->moveGrab({where.x, where.y, where.z});
            break;
        }
        case Drag::Orbit:
            camera.angle -= float(dx) * kOrbitRadiansPerPixel;
            camera.height += float(dy) * kOrbitHeightPerPixel;
            break;
        case Drag::Pan:
            panBy(s, dx, dy, height);
            break;
        case Drag::None:
            break;
    }
}

void onScroll(GLFWwindow*, double, double dy) {
    // Emscripten's GLFW passes the browser's wheel sign (negative for the
    // wheel turned away from the user), the opposite of the desktop's GLFW;
    // away from the user zooms in, as in the desktop playground.
    const double notches = dy < 0 ? 1.0 : (dy > 0 ? -1.0 : 0.0);
    Camera& camera = shell().playground->camera();
    const float distance = float(camera.distance * std::pow(kZoomPerNotch, -notches));
    camera.distance = std::clamp(distance, kNearestDistance, kFarthestDistance);
}

void onChar(GLFWwindow*, unsigned int codepoint) {
    if (codepoint < 128) shell().playground->key(static_cast<unsigned char>(codepoint));
}

/// Backspace has no character; it resets, as in the desktop playground.
void onKey(GLFWwindow*, int key, int, int action, int) {
    if (key == GLFW_KEY_BACKSPACE && action == GLFW_PRESS) shell().playground->key(Playground::kKeyBackspace);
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
render::View currentView() { return viewOf(shell()); }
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
