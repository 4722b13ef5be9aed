// What the page's script may call: the playground's actions for the panel
// and the drop target, the readout and plot figures, and the testing hook's
// state. Strings go out as JSON in one buffer, valid until the next call.

#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "io/MeshParser.h"
#include "model/MeshGenerator.h"
#include "render/ViewMath.h"
#include "sim/SceneVariant.h"
#include "tools/RunCommand.h"
#include "web/Shell.h"

namespace {

std::string reply;        ///< the last string handed to the page
std::string lastError;    ///< the last loader message
std::vector<float> plot;  ///< the last plot series handed to the page

const char* handOut(std::string text) {
    reply = std::move(text);
    return reply.c_str();
}

/// A number for JSON: finite numbers as they are, others as null.
std::string number(double value) {
    if (!(value == value) || value > 1e300 || value < -1e300) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string flag(bool value) { return value ? "true" : "false"; }

/// A JSON string of printable ASCII text (messages name files and lines).
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += (c >= 32 && c < 127) ? c : '?';
    }
    return out + "\"";
}

/// The step's float values, by the names the panel uses.
struct TuningField {
    const char* name;
    float SceneTuning::*value;
};
const TuningField kTuningFields[] = {
    {"timeStep", &SceneTuning::timeStep},
    {"drag", &SceneTuning::drag},
    {"nodeGravity", &SceneTuning::nodeGravity},
    {"ballGravity", &SceneTuning::ballGravity},
    {"stiffnessScale", &SceneTuning::stiffnessScale},
    {"ballRadius", &SceneTuning::ballRadius},
    {"ballMass", &SceneTuning::ballMass},
};

/// Writes `text` into the in-memory file system.
bool writeFile(const std::string& name, const char* text) {
    std::ofstream out(name, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

extern "C" {

/// A key press: the desktop programs' letters, space to pause.
EMSCRIPTEN_KEEPALIVE int wobble_key(int code) {
    return code > 0 && code < 128 && web::playground().key(static_cast<unsigned char>(code));
}

EMSCRIPTEN_KEEPALIVE void wobble_set_paused(int paused) { web::playground().setPaused(paused != 0); }
EMSCRIPTEN_KEEPALIVE void wobble_step() { web::playground().stepOnce(); }
EMSCRIPTEN_KEEPALIVE void wobble_reset() { web::playground().reset(); }
EMSCRIPTEN_KEEPALIVE void wobble_drop_ball() { web::playground().dropBall(); }
EMSCRIPTEN_KEEPALIVE void wobble_set_speed(double speed) { web::playground().clock().speed = speed; }

/// Runs the mesh text of `length` bytes named `name`; 0 keeps the body and
/// leaves the message for wobble_last_error.
EMSCRIPTEN_KEEPALIVE int wobble_load_mesh(const char* name, const char* bytes, int length) {
    return web::playground().loadMesh(std::string_view(bytes, std::size_t(length)), name, lastError);
}

EMSCRIPTEN_KEEPALIVE int wobble_generate(const char* shape, int level, double size) {
    // The generator's gas grows with the surface, as `wobble mesh generate
    // --size` leaves to the user: the body keeps its shape at any size.
    BodyMesh mesh;
    if (!makeShape(shape, level, mesh, size)) {
        lastError = std::string("unknown shape '") + shape + "'";
        return 0;
    }
    mesh.gas = static_cast<float>(mesh.gas * size * size);
    return web::playground().loadMesh(writeMeshText(mesh), std::string(shape) + " level " + std::to_string(level),
                                      lastError);
}

EMSCRIPTEN_KEEPALIVE const char* wobble_last_error() { return lastError.c_str(); }

/// "jellona" (falling balls) or "mesh" (the heavy ball).
EMSCRIPTEN_KEEPALIVE int wobble_set_variant(const char* name) {
    const SceneVariant* variant = findVariant(name);
    if (variant) web::playground().setVariant(*variant);
    return variant != nullptr;
}

/// The step's values as the sliders show them.
EMSCRIPTEN_KEEPALIVE const char* wobble_tuning() {
    const SceneTuning& t = web::playground().scene().tuning();
    std::string json = "{\"substeps\":" + std::to_string(t.substeps);
    for (const TuningField& f : kTuningFields) json += ",\"" + std::string(f.name) + "\":" + number(t.*f.value);
    return handOut(json + "}");
}

/// Sets one of the step's values by its name in wobble_tuning.
EMSCRIPTEN_KEEPALIVE int wobble_set_tuning(const char* name, double value) {
    SceneTuning t = web::playground().scene().tuning();
    const std::string field = name;
    bool known = field == "substeps";
    if (known) t.substeps = value < 1 ? 1 : int(value);
    for (const TuningField& f : kTuningFields) {
        if (field != f.name) continue;
        t.*f.value = float(value);
        known = true;
    }
    if (known) web::playground().setTuning(t);
    return known;
}

/// The body's material by the names of the mesh file's material section.
EMSCRIPTEN_KEEPALIVE const char* wobble_material() {
    std::string json;
    for (const auto& [name, value] : materialValues(web::playground().scene().body().material))
        json += (json.empty() ? "{\"" : ",\"") + name + "\":" + number(value);
    return handOut(json + "}");
}

/// Sets one value of the body's material by its name and builds the body
/// again with it; false (the message for wobble_last_error) when the name
/// is unknown or the value out of range.
EMSCRIPTEN_KEEPALIVE int wobble_set_material(const char* name, double value) {
    Material m = web::playground().scene().body().material;
    lastError = setMaterialValue(m, name, value);
    if (!lastError.empty()) return 0;
    return web::playground().setMaterial(m, lastError) ? 1 : 0;
}

/// The body's mesh text with its material, for the save button.
EMSCRIPTEN_KEEPALIVE const char* wobble_mesh_text() { return handOut(web::playground().meshText()); }

/// The readout and what the testing hook's state() gives.
EMSCRIPTEN_KEEPALIVE const char* wobble_state() {
    const playground::Playground& p = web::playground();
    const playground::Readout r = p.readout();
    const Scene& s = p.scene();
    double centre[3] = {0.0, 0.0, 0.0};
    for (const Node& n : s.nodes()) {
        centre[0] += n.position.x;
        centre[1] += n.position.y;
        centre[2] += n.position.z;
    }
    const double count = s.nodeCount() > 0 ? s.nodeCount() : 1;
    return handOut(
        "{\"step\":" + std::to_string(r.step) + ",\"nodes\":" + std::to_string(r.nodes) + ",\"volume\":" +
        number(r.volume) + ",\"pressure\":" + number(r.pressure) + ",\"balls\":" + std::to_string(r.balls) +
        ",\"finite\":" + flag(r.finite) + ",\"paused\":" + flag(r.paused) + ",\"inflating\":" + flag(r.inflating) +
        ",\"insidePressure\":" + number(r.insidePressure) + ",\"kineticEnergy\":" + number(r.kineticEnergy) +
        ",\"modelTime\":" + number(r.modelTime) + ",\"springs\":" + std::to_string(r.springs) +
        ",\"triangles\":" + std::to_string(r.triangles) + ",\"grabbed\":" + std::to_string(r.grabbed) +
        ",\"blownUpAt\":" + std::to_string(r.blownUpAt) + ",\"guard\":" + quoted(p.guardMessage()) +
        ",\"variant\":" + quoted(s.variant().name) + ",\"body\":" + quoted(p.bodyName()) +
        ",\"frames\":" + std::to_string(web::framesDrawn()) + ",\"showTriangles\":" + flag(s.showTriangles) +
        ",\"showMesh\":" + flag(s.showMesh) + ",\"showNodes\":" + flag(s.showNodes) +
        ",\"smoothSurface\":" + flag(s.smoothSurface) + ",\"cameraDistance\":" + number(p.camera().distance) +
        ",\"cameraAngle\":" + number(p.camera().angle) + ",\"cameraHeight\":" + number(p.camera().height) +
        ",\"panX\":" + number(p.pan().x) + ",\"speed\":" + number(p.clock().speed) + ",\"centre\":[" +
        number(centre[0] / count) + "," + number(centre[1] / count) + "," + number(centre[2] / count) + "]}");
}

/// Where model point (x, y, z) is drawn, in canvas pixels from the
/// top-left corner: "[x,y]".
EMSCRIPTEN_KEEPALIVE const char* wobble_to_canvas(double x, double y, double z) {
    const render::View view = web::currentView();
    const glm::vec4 clip =
        render::projectionMatrix(view) * render::modelViewMatrix(view) * glm::vec4(float(x), float(y), float(z), 1.0f);
    int width = 0, height = 0;
    web::canvasSize(width, height);
    const double column = (clip.x / clip.w + 1.0) / 2.0 * width;
    const double row = (1.0 - clip.y / clip.w) / 2.0 * height;
    return handOut("[" + number(column) + "," + number(row) + "]");
}

/// Where node `node` is drawn (see wobble_to_canvas), or "null" for no such node.
EMSCRIPTEN_KEEPALIVE const char* wobble_node_on_canvas(int node) {
    const Scene& s = web::playground().scene();
    if (node < 0 || node >= s.nodeCount()) return handOut("null");
    const Vec3& p = s.nodes()[node].position;
    return wobble_to_canvas(p.x, p.y, p.z);
}

/// The plot series `which` (0 the volume, 1 the kinetic energy, 2 the
/// step), oldest first; wobble_plot_length() values.
EMSCRIPTEN_KEEPALIVE const float* wobble_plot(int which) {
    plot.clear();
    for (const playground::HistorySample& h : web::playground().history())
        plot.push_back(which == 0 ? h.volume : which == 1 ? h.kineticEnergy : float(h.step));
    return plot.data();
}
EMSCRIPTEN_KEEPALIVE int wobble_plot_length() { return int(web::playground().history().size()); }

/// `wobble run` itself, on files in the page's memory: the scene `variant`
/// with the mesh text, `steps` steps and the events text; returns the
/// state as `wobble run --state` writes it, or "" when the run failed.
EMSCRIPTEN_KEEPALIVE const char* wobble_scripted_run(const char* variant, const char* mesh, int steps,
                                                     const char* events) {
    const std::string meshFile = "/tmp/scripted.mesh", eventsFile = "/tmp/scripted.events",
                      stateFile = "/tmp/scripted.state";
    std::remove(stateFile.c_str());
    if (!writeFile(meshFile, mesh) || !writeFile(eventsFile, events)) return handOut("");
    std::string stepText = std::to_string(steps), variantText = variant;
    std::vector<std::string> args = {"--variant", variantText, "--mesh",   meshFile,  "--steps",
                                     stepText,    "--events",  eventsFile, "--state", stateFile};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    if (runCommand(int(argv.size()), argv.data()) != 0) return handOut("");
    std::ifstream in(stateFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return handOut(text.str());
}

}  // extern "C"
