// What the page's script may call: the playground's actions for the panel
// and the drop target, the readout and plot figures, and the testing hook's
// state. Strings go out as JSON in one buffer, valid until the next call.

#include <emscripten/emscripten.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "io/MeshParser.h"
#include "io/StateFile.h"
#include "model/MeshGenerator.h"
#include "model/import/Import.h"
#include "model/import/ModelReader.h"
#include "playground/History.h"
#include "playground/Recorder.h"
#include "playground/Scenes.h"
#include "playground/Settings.h"
#include "render/ViewMath.h"
#include "sim/SceneVariant.h"
#include "stage/Stage.h"
#include "web/Shell.h"

namespace {

std::string reply;         ///< the last string handed to the page
std::string lastError;     ///< the last loader message
std::vector<float> plot;   ///< the last plot series handed to the page
std::string recordFolder;  ///< the folder of the record now or last made
std::string importedText;  ///< the mesh text of the last model imported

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

/// `text` as a JSON string.
std::string json(const char* text) { return quoted(text ? text : ""); }

/// Body `i`'s colour in the readout and the plots, as CSS "#rrggbb".
std::string cssColour(int i) {
    const glm::vec3 c = stage::bodyCurveColour(i);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", int(c.r * 255.0f + 0.5f), int(c.g * 255.0f + 0.5f),
                  int(c.b * 255.0f + 0.5f));
    return text;
}

/// Where the gallery's scene files are in the page's file system.
const char* const kGalleryFolder = "/scenes";

}  // namespace

extern "C" {

/// A key press, as the key table says (playground/Keys.h); 1 when the key has an action here.
EMSCRIPTEN_KEEPALIVE int wobble_key(int code) {
    if (code <= 0 || code > 255) return 0;
    const unsigned char key = static_cast<unsigned char>(code);
    stage::pressKey(web::playground(), key, playground::kPage);
    return playground::findKey(key, playground::kPage) != nullptr;
}

EMSCRIPTEN_KEEPALIVE void wobble_set_paused(int paused) { web::playground().setPaused(paused != 0); }
EMSCRIPTEN_KEEPALIVE void wobble_step() { web::playground().stepOnce(); }
EMSCRIPTEN_KEEPALIVE void wobble_reset() {
    web::replay().stop();
    web::playground().reset();
}
EMSCRIPTEN_KEEPALIVE void wobble_drop_ball() { web::playground().dropBall(); }
EMSCRIPTEN_KEEPALIVE void wobble_set_speed(double speed) { web::playground().clock().speed = speed; }

/// Runs the mesh text of `length` bytes named `name`; 0 keeps the body and
/// leaves the message for wobble_last_error.
EMSCRIPTEN_KEEPALIVE int wobble_load_mesh(const char* name, const char* bytes, int length) {
    web::replay().stop();
    return web::playground().loadMesh(std::string_view(bytes, std::size_t(length)), name, lastError);
}

EMSCRIPTEN_KEEPALIVE int wobble_generate(const char* shape, int level, double size) {
    // The generator's gas grows with the surface, as `wobble mesh generate
    // --size` leaves to the user: the body keeps its shape at any size.
    web::replay().stop();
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

/// The gallery's scene files, built into the page, by name: ["press.toml",...].
EMSCRIPTEN_KEEPALIVE const char* wobble_gallery() {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(kGalleryFolder, ignored))
        if (isSceneFileName(entry.path().filename().string())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "[" : ",") + quoted(name);
    return handOut(list.empty() ? "[]" : list + "]");
}

/// Runs scene file `path` of the page's file system: a gallery's name, or
/// a file the user gave, written there with its mesh files beside it. 0
/// keeps the world and leaves the message for wobble_last_error.
EMSCRIPTEN_KEEPALIVE int wobble_load_scene(const char* path) {
    const std::string name = std::strchr(path, '/') ? std::string(path) : std::string(kGalleryFolder) + "/" + path;
    playground::LoadedScene scene;
    if (!playground::loadScene(name, scene, lastError)) return 0;
    web::replay().stop();
    if (!web::playground().setScene(scene, lastError)) return 0;
    web::playground().setPaused(false);
    return 1;
}

/// "jellona" (falling balls) or "mesh" (the heavy ball).
EMSCRIPTEN_KEEPALIVE int wobble_set_variant(const char* name) {
    const SceneVariant* variant = findVariant(name);
    if (variant) web::playground().setVariant(*variant);
    return variant != nullptr;
}

/// The user's tables, from which the page makes its sliders and its help:
/// the settings and the material values with their words, units and slider
/// ranges (for the body now), and the page's keys.
EMSCRIPTEN_KEEPALIVE const char* wobble_tables() {
    const World& world = web::playground().world();
    std::string settings, material, keys;
    for (const playground::Setting& t : playground::settingTable())
        settings += (settings.empty() ? "" : ",") + std::string("{\"name\":") + json(t.name) +
                    ",\"label\":" + json(t.label) + ",\"unit\":" + json(t.unit) + ",\"help\":" + json(t.help) +
                    ",\"startsAs\":" + json(t.startsAs) + ",\"low\":" + number(t.low) +
                    ",\"high\":" + number(playground::sliderHigh(t, world)) + ",\"log\":" + flag(t.logarithmic) +
                    ",\"whole\":" + flag(t.whole) + ",\"switch\":" + flag(t.isSwitch) + "}";
    for (const MaterialValue& v : materialTable())
        if (v.sliderLow != v.sliderHigh)
            material += (material.empty() ? "" : ",") + std::string("{\"name\":") + json(v.name) +
                        ",\"label\":" + json(v.label) + ",\"unit\":" + json(v.unit) + ",\"help\":" + json(v.help) +
                        ",\"low\":" + number(v.sliderLow) + ",\"high\":" + number(v.sliderHigh) + "}";
    for (const playground::KeyRow& k : playground::keyTable())
        if (k.shells & playground::kPage)
            keys += (keys.empty() ? "" : ",") + std::string("{\"key\":") + json(k.name) +
                    ",\"code\":" + std::to_string(k.key) + ",\"label\":" + json(k.label) + ",\"help\":" + json(k.help) +
                    ",\"shows\":" + flag(playground::isToggle(k.action)) + "}";
    return handOut("{\"settings\":[" + settings + "],\"material\":[" + material + "],\"keys\":[" + keys + "]}");
}

/// Every setting's value now, by its name.
EMSCRIPTEN_KEEPALIVE const char* wobble_settings() {
    std::string values;
    for (const playground::Setting& t : playground::settingTable())
        values += (values.empty() ? "{" : ",") + json(t.name) + ":" + number(web::playground().setting(t.name));
    return handOut(values + "}");
}

/// Sets one setting by its name (either spelling); 0 for an unknown name.
EMSCRIPTEN_KEEPALIVE int wobble_set_setting(const char* name, double value) {
    return web::playground().setSetting(name, value) ? 1 : 0;
}

/// The body's material by the names of the mesh file's material section.
EMSCRIPTEN_KEEPALIVE const char* wobble_material() {
    std::string json;
    for (const auto& [name, value] : materialValues(web::playground().world().body().material))
        json += (json.empty() ? "{\"" : ",\"") + name + "\":" + number(value);
    return handOut(json + "}");
}

/// Sets one value of the body's material by its name and builds the body
/// again with it; false (the message for wobble_last_error) when the name
/// is unknown or the value out of range.
EMSCRIPTEN_KEEPALIVE int wobble_set_material(const char* name, double value) {
    return web::playground().setMaterial(name, value, lastError) ? 1 : 0;
}

/// The body's mesh text with its material, for the save button.
EMSCRIPTEN_KEEPALIVE const char* wobble_mesh_text() { return handOut(web::playground().meshText()); }

/// Recording: the session from the start of the world shown, written as
/// the desktop playground writes a record (the events file and, beside it,
/// the bodies and scenes it takes) into a folder of the page's file system
/// of its own, which the page then hands to the user.

/// Starts a record in a new folder: the world goes back to its start
/// (a record replays from a world as new), keeping the settings the user
/// changed, which the record then says. Returns the folder, or "" with the
/// reason for wobble_last_error.
EMSCRIPTEN_KEEPALIVE const char* wobble_record_start() {
    playground::Playground& p = web::playground();
    web::replay().stop();
    p.finishRecord();
    if (p.comparing()) p.endCompare(false);
    std::vector<std::pair<std::string, double>> values;
    for (const playground::Setting& t : playground::settingTable()) values.emplace_back(t.name, p.setting(t.name));
    p.reset();
    static int records = 0;
    const std::string folder = "/record-" + std::to_string(++records);
    std::error_code problem;
    std::filesystem::create_directory(folder, problem);
    // The record names its files by plain names beside itself, so it is
    // written from inside its folder: its replay line reads as the user runs it.
    if (problem || chdir(folder.c_str()) != 0) {
        lastError = "cannot make the record's folder " + folder;
        return handOut("");
    }
    std::unique_ptr<playground::Recorder> recorder = playground::Recorder::open("session.events", lastError);
    if (!recorder || !p.record(std::move(recorder), lastError)) return handOut("");
    for (const auto& [name, value] : values)
        if (p.setting(name) != value) p.setSetting(name, value);
    recordFolder = folder;
    return handOut(folder);
}

/// Ends the record at the step shown (its end line); returns its folder,
/// or "" when nothing was being recorded.
EMSCRIPTEN_KEEPALIVE const char* wobble_record_stop() {
    playground::Playground& p = web::playground();
    if (!p.recording()) return handOut("");
    p.finishRecord();
    return handOut(recordFolder);
}

EMSCRIPTEN_KEEPALIVE int wobble_recording() { return web::playground().recording() ? 1 : 0; }

/// Plays the record `path` of the page's file system (its files beside
/// it); 0 with the one-line reason for wobble_last_error.
EMSCRIPTEN_KEEPALIVE int wobble_replay_open(const char* path) {
    return web::replay().open(path, web::playground(), lastError) ? 1 : 0;
}

/// The record being played: whether it plays, the steps done, its end, whether it reached it.
EMSCRIPTEN_KEEPALIVE const char* wobble_replay() {
    const web::Replay& r = web::replay();
    return handOut("{\"active\":" + flag(r.active()) + ",\"done\":" + std::to_string(r.done()) +
                   ",\"end\":" + std::to_string(r.end()) + ",\"finished\":" + flag(r.finished()) +
                   ",\"name\":" + quoted(r.name()) + "}");
}

EMSCRIPTEN_KEEPALIVE void wobble_replay_stop() { web::replay().stop(); }

/// A model file of another program, read by the page's parsers into
/// `pointCount` points (three numbers each) and `faceCount` triangles (three
/// point numbers each), made a body as `wobble mesh import` makes it: the
/// same stages after reading, from the weld on, with the node count or
/// spring length `detail` ("" for the default). The body then runs.
/// Returns {"ok":..., "report":[the import's lines], "problem":"one line"}.
EMSCRIPTEN_KEEPALIVE const char* wobble_import_triangles(const char* name, const double* points, int pointCount,
                                                         const int* faces, int faceCount, const char* detail) {
    TriangleSoup soup;
    for (int i = 0; i < pointCount; ++i) soup.points.push_back({points[3 * i], points[3 * i + 1], points[3 * i + 2]});
    std::string problem;
    for (int f = 0; f < faceCount; ++f) {
        const std::array<int, 3> face{faces[3 * f], faces[3 * f + 1], faces[3 * f + 2]};
        for (const int corner : face)
            if (corner < 0 || corner >= pointCount)
                problem = std::string(name) + ": a triangle names a point it has not";
        soup.faces.push_back(face);
    }
    ImportOptions options;
    options.input = name;
    options.detail = detail;
    if (problem.empty() && !options.detail.empty()) {
        const std::string wrong = checkDetail(options.detail);
        if (!wrong.empty()) problem = "detail: " + wrong;
    }
    std::string report;
    std::optional<BodyMesh> body;
    if (problem.empty() && checkTriangles(name, soup, problem))
        body = importTriangles(
            std::move(soup), options,
            [&](const std::string& line) { report += (report.empty() ? "" : ",") + quoted(line); }, problem);
    bool ok = false;
    if (body) {
        web::replay().stop();
        importedText = writeMeshText(*body);
        ok = web::playground().loadMesh(importedText, name, problem);
    }
    return handOut("{\"ok\":" + flag(ok) + ",\"report\":[" + report + "],\"problem\":" + quoted(ok ? "" : problem) +
                   "}");
}

/// The mesh text of the last model imported, as `wobble mesh import` writes it.
EMSCRIPTEN_KEEPALIVE const char* wobble_imported_text() { return importedText.c_str(); }

/// Draws the view now, for a picture of it read in the same call.
EMSCRIPTEN_KEEPALIVE void wobble_draw() { web::drawNow(); }

/// The readout and what the testing hook's state() gives.
/// What is shown now, by the key that switches it: {"t":true,...}.
EMSCRIPTEN_KEEPALIVE const char* wobble_shown() {
    std::string shown;
    for (const playground::KeyRow& k : playground::keyTable())
        if (playground::isToggle(k.action))
            shown += (shown.empty() ? "{" : ",") + json(k.name) + ":" +
                     flag(playground::isShown(web::playground().display(), k.action));
    return handOut(shown + "}");
}

EMSCRIPTEN_KEEPALIVE const char* wobble_state() {
    const playground::Playground& p = web::playground();
    const playground::Readout r = p.readout();
    const World& s = p.world();
    const playground::Display& d = p.display();
    double centre[3] = {0.0, 0.0, 0.0};
    for (const Node& n : s.nodes()) {
        centre[0] += n.position.x;
        centre[1] += n.position.y;
        centre[2] += n.position.z;
    }
    const double count = s.nodeCount() > 0 ? s.nodeCount() : 1;
    // A scene's file by its name: its folder in the page's file system is the page's own.
    const std::string& name = p.bodyName();
    const std::string shownName = name.rfind('/', 0) == 0 ? name.substr(name.rfind('/') + 1) : name;
    std::string bodies = "[";
    for (std::size_t i = 0; i < r.bodies.size(); ++i) {
        const playground::BodyReadout& b = r.bodies[i];
        bodies += std::string(i ? "," : "") + "{\"name\":" + quoted(b.name) + ",\"nodes\":" + std::to_string(b.nodes) +
                  ",\"volume\":" + number(b.volume) + ",\"gas\":" + number(b.gas) +
                  ",\"insidePressure\":" + number(b.insidePressure) + ",\"tornAt\":" + std::to_string(b.tornAt) +
                  ",\"colour\":" + quoted(cssColour(int(i))) + "}";
    }
    bodies += "]";
    return handOut("{\"step\":" + std::to_string(r.step) + ",\"nodes\":" + std::to_string(r.nodes) + ",\"volume\":" +
                   number(r.volume) + ",\"pressure\":" + number(r.pressure) + ",\"balls\":" + std::to_string(r.balls) +
                   ",\"ballsGone\":" + std::to_string(r.ballsGone) + ",\"finite\":" + flag(r.finite) +
                   ",\"paused\":" + flag(r.paused) + ",\"inflating\":" + flag(r.inflating) +
                   ",\"insidePressure\":" + number(r.insidePressure) + ",\"kineticEnergy\":" + number(r.kineticEnergy) +
                   ",\"modelTime\":" + number(r.modelTime) + ",\"springs\":" + std::to_string(r.springs) +
                   ",\"bendingSprings\":" + std::to_string(r.bendingSprings) +
                   ",\"triangles\":" + std::to_string(r.triangles) + ",\"grabbed\":" + std::to_string(r.grabbed) +
                   ",\"blownUpAt\":" + std::to_string(r.blownUpAt) + ",\"guard\":" + quoted(p.guardMessage()) +
                   ",\"variant\":" + quoted(s.variant().name) + ",\"body\":" + quoted(shownName) +
                   ",\"frames\":" + std::to_string(web::framesDrawn()) + ",\"showTriangles\":" + flag(d.surface) +
                   ",\"showMesh\":" + flag(d.springs) + ",\"showNodes\":" + flag(d.nodes) +
                   ",\"smoothSurface\":" + flag(d.smooth) + ",\"cameraDistance\":" + number(p.camera().distance) +
                   ",\"cameraAngle\":" + number(p.camera().angle) + ",\"cameraHeight\":" + number(p.camera().height) +
                   ",\"panX\":" + number(p.pan().x) + ",\"speed\":" + number(p.clock().speed) + ",\"centre\":[" +
                   number(centre[0] / count) + "," + number(centre[1] / count) + "," + number(centre[2] / count) +
                   "],\"obstacles\":" + std::to_string(r.obstacles) + ",\"bodies\":" + bodies + "}");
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
    const World& s = web::playground().world();
    if (node < 0 || node >= s.nodeCount()) return handOut("null");
    const Vec3& p = s.nodes()[node].position;
    return wobble_to_canvas(p.x, p.y, p.z);
}

/// Goes to step `step` of the timeline; 0 with the reason for wobble_last_error.
EMSCRIPTEN_KEEPALIVE int wobble_go_to(double step) {
    web::playground().setPaused(true);
    return web::playground().goTo(static_cast<long long>(step), lastError) ? 1 : 0;
}

/// One step back (pausing); 0 with the reason for wobble_last_error.
EMSCRIPTEN_KEEPALIVE int wobble_step_back() { return web::playground().stepBack(lastError) ? 1 : 0; }

/// The timeline and the comparison: the step shown, the last, the first it
/// can go back to and the model time back to it; whether a copy runs beside,
/// from which step, whether it can be kept, where it was lost, and the notice.
EMSCRIPTEN_KEEPALIVE const char* wobble_time() {
    const playground::Playground& p = web::playground();
    return handOut("{\"now\":" + std::to_string(p.totalSteps()) + ",\"end\":" + std::to_string(p.timelineEnd()) +
                   ",\"earliest\":" + std::to_string(p.earliestStep()) +
                   ",\"timeBack\":" + number(p.timeline().timeBack()) + ",\"comparing\":" + flag(p.comparing()) +
                   ",\"compareFrom\":" + std::to_string(p.compareFrom()) + ",\"canKeepCopy\":" + flag(p.canKeepCopy()) +
                   ",\"copyLostAt\":" + std::to_string(p.ghostLostAt()) + ",\"notice\":" + quoted(p.compareNotice()) +
                   ",\"historyBytes\":" + std::to_string(p.timeline().bytes()) + "}");
}

EMSCRIPTEN_KEEPALIVE void wobble_start_compare() { web::playground().startCompare(); }
/// Ends the comparison keeping the run (0) or the copy (1).
EMSCRIPTEN_KEEPALIVE void wobble_end_compare(int keepCopy) { web::playground().endCompare(keepCopy != 0); }

/// The state as `wobble run --state` writes it, of the run (0) or the copy (1, "" without one).
EMSCRIPTEN_KEEPALIVE const char* wobble_state_text(int copy) {
    const playground::Playground& p = web::playground();
    if (copy) return handOut(p.ghost() ? stateText(*p.ghost()) : "");
    return handOut(stateText(p.world()));
}

/// The copy's plot series (as wobble_plot), wobble_copy_plot_length() values.
EMSCRIPTEN_KEEPALIVE const float* wobble_copy_plot(int which) {
    plot.clear();
    for (const playground::HistorySample& h : web::playground().ghostHistory())
        plot.push_back(which == 0 ? h.volume : which == 1 ? h.kineticEnergy : float(h.step));
    return plot.data();
}
EMSCRIPTEN_KEEPALIVE int wobble_copy_plot_length() { return int(web::playground().ghostHistory().size()); }

/// The plot series `which` (0 the volume, 1 the kinetic energy, 2 the
/// step), oldest first; wobble_plot_length() values.
EMSCRIPTEN_KEEPALIVE const float* wobble_plot(int which) {
    plot.clear();
    for (const playground::HistorySample& h : web::playground().history())
        plot.push_back(which == 0 ? h.volume : which == 1 ? h.kineticEnergy : float(h.step));
    return plot.data();
}
EMSCRIPTEN_KEEPALIVE int wobble_plot_length() { return int(web::playground().history().size()); }

/// Body `body`'s volume over the plot's steps (as wobble_plot), in a world
/// of several bodies; wobble_plot_length() values.
EMSCRIPTEN_KEEPALIVE const float* wobble_body_plot(int body) {
    plot.clear();
    for (const playground::HistorySample& h : web::playground().history())
        plot.push_back(body >= 0 && std::size_t(body) < h.volumes.size() ? h.volumes[std::size_t(body)] : 0.0f);
    return plot.data();
}

/// A headless run as `wobble run` does it, in the page: the scene
/// `variant` with the mesh text, `steps` steps and the events text; returns
/// the state as `wobble run --state` writes it, or "" when the run failed
/// (the message for wobble_last_error).
EMSCRIPTEN_KEEPALIVE const char* wobble_scripted_run(const char* variant, const char* mesh, int steps,
                                                     const char* events) {
    const SceneVariant* v = findVariant(variant);
    MeshParse body = parseMesh(std::string_view(mesh), "scripted.mesh");
    std::vector<SceneEvent> list;
    std::istringstream text(events);
    if (!v || !body.body || !parseEvents(text, "scripted.events", list, lastError) ||
        !playground::checkEvents(list, "scripted.events", lastError)) {
        if (!body.body) lastError = body.error;
        return handOut("");
    }
    World world(*v, std::move(*body.body));
    if (hasRewind(list))
        playground::playEventsWithRewinds(world, list, steps, {});
    else
        playground::playEvents(world, list, steps, [](long long) {});
    return handOut(stateText(world));
}

}  // extern "C"

namespace {

std::string colourJson(const playground::Colour& c) {
    char text[64];
    std::snprintf(text, sizeof text, "\"rgb(%d,%d,%d)\"", int(c.r * 255.0f + 0.5f), int(c.g * 255.0f + 0.5f),
                  int(c.b * 255.0f + 0.5f));
    return text;
}

/// Numbers as a JSON array, every `stride`-th one and the last.
template <class T>
std::string series(const std::vector<T>& values, std::size_t stride = 1) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); i += stride) {
        if (i + stride >= values.size()) i = values.size() - 1;
        out += (out.size() > 1 ? "," : "") + number(double(values[i]));
    }
    return out + "]";
}

}  // namespace

extern "C" {

/// What the panel's instruments show, worked out below the shells as the
/// desktop's: the ledger stacked (at most about 320 points) and listed, the
/// gas law's diagram of the selected body, the picked node's forces, and
/// the skin's colouring.
EMSCRIPTEN_KEEPALIVE const char* wobble_instruments() {
    const playground::Playground& p = web::playground();
    const playground::Readout r = p.readout();
    const playground::EnergyPlot e = playground::energyPlot(p.ledgerHistory());
    const std::size_t stride = std::max<std::size_t>(1, e.steps.size() / 320);
    std::string bands;
    for (const playground::EnergyPlot::Band& b : e.bands)
        bands += (bands.empty() ? "" : ",") + std::string("{\"name\":") + json(b.name) +
                 ",\"colour\":" + colourJson(b.colour) + ",\"low\":" + series(b.low, stride) +
                 ",\"high\":" + series(b.high, stride) + "}";
    std::string rows;
    for (const playground::LedgerRow& row : playground::ledgerRows(r.ledger))
        rows += (rows.empty() ? "" : ",") + std::string("{\"name\":") + json(row.name) +
                ",\"colour\":" + colourJson(row.colour) + ",\"value\":" + number(row.value) + "}";
    const playground::GasLawPlot g = playground::gasLawPlot(p.gasPath());
    std::string forces;
    if (r.picked >= 0)
        for (const playground::ForceRow& f : playground::forceRows(p.world(), r.picked))
            forces += (forces.empty() ? "" : ",") + std::string("{\"name\":") + quoted(f.name) +
                      ",\"colour\":" + colourJson(f.colour) + ",\"size\":" + number(f.size) + ",\"force\":[" +
                      number(f.force.x) + "," + number(f.force.y) + "," + number(f.force.z) +
                      "],\"sum\":" + flag(f.isSum) + "}";
    // The colouring's legend: what it shows, its colours from the lowest
    // value on the skin now to the highest, and those values.
    std::string skin = "null";
    if (p.display().colouring != playground::Colouring::None) {
        const playground::SkinValues v = playground::skinValues(p.world(), p.display().colouring);
        std::string stops;
        constexpr int kStops = 9;
        for (int i = 0; i < kStops; ++i)
            stops += (i ? "," : "") + colourJson(playground::skinColour(
                                          v.low + (v.high - v.low) * float(i) / float(kStops - 1), v.low, v.high));
        skin = "{\"unit\":" + json(v.unit) + ",\"low\":" + number(v.low) + ",\"high\":" + number(v.high) +
               ",\"stops\":[" + stops + "]}";
    }
    return handOut(
        "{\"energy\":{\"bands\":[" + bands + "],\"balance\":" + series(e.balance, stride) +
        ",\"expected\":" + series(e.expected, stride) + ",\"low\":" + number(e.low) + ",\"high\":" + number(e.high) +
        "},\"ledger\":[" + rows + "],\"gas\":{\"body\":" + std::to_string(r.selectedBody) +
        ",\"volume\":" + series(g.pathVolume) + ",\"inside\":" + series(g.pathInside) +
        ",\"outside\":" + series(g.pathOutside) + ",\"curveVolume\":" + series(g.curveVolume) +
        ",\"curveInside\":" + series(g.curveInside) + ",\"volumeLow\":" + number(g.volumeLow) +
        ",\"volumeHigh\":" + number(g.volumeHigh) + ",\"pressureLow\":" + number(g.pressureLow) +
        ",\"pressureHigh\":" + number(g.pressureHigh) + ",\"now\":{\"volume\":" + number(g.now.volume) +
        ",\"inside\":" + number(g.now.inside) + ",\"outside\":" + number(g.now.outside) +
        ",\"amount\":" + number(g.now.amount) + "}},\"picked\":" + std::to_string(r.picked) + ",\"forces\":[" + forces +
        "],\"colouring\":" + json(playground::colouringName(p.display().colouring)) + ",\"skin\":" + skin + "}");
}

/// Picks node `node` for its forces (-1: none).
EMSCRIPTEN_KEEPALIVE void wobble_pick(int node) { web::playground().pick(node); }

/// Steps the skin's colouring to the next choice, as the key does.
EMSCRIPTEN_KEEPALIVE void wobble_next_colouring() { web::playground().act(playground::Action::Colouring); }

}  // extern "C"
