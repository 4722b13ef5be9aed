// Feeds arbitrary bytes to the mesh parser, as if they were a body's mesh
// file. The parser must either give a body the simulation can step, or one
// message naming the text and the line; it never prints, never crashes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "io/MeshParser.h"
#include "sim/Scene.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_mesh_loader: %s\n", what);
        std::abort();
    }
}

/// Accepted bodies up to this size are also stepped: they are few among the
/// inputs, and small ones cost microseconds.
constexpr int kSteppedNodes = 64;

void checkBody(const Body& body) {
    check(body.listCount() == body.nodeCount(), "list count differs from node count");
    check(body.masses.size() == body.positions.size() && body.pinned.size() == body.positions.size(),
          "node arrays differ in length");
    const int nodes = body.nodeCount();
    for (const Body::Link& s : body.springs)
        check(s.a >= 0 && s.a < nodes && s.b >= 0 && s.b < nodes && s.restLength > 0.0f, "a spring is unsound");
    for (const Body::Face& f : body.faces)
        check(f.a >= 0 && f.a < nodes && f.b >= 0 && f.b < nodes && f.c >= 0 && f.c < nodes, "a face is unsound");
    for (int i = 0; i < nodes; ++i) check(body.pinned[i] || body.masses[i] > 0.0f, "a free node has no mass");
    check(!(body.builtVolume() < 0.0f), "the faces enclose a negative volume");
}

/// Whatever was accepted must step without touching memory it does not own;
/// the kicks and the ball keys reach the fixed node numbers and the balls.
void step(const Body& body, const SceneVariant& variant) {
    Scene scene(variant, body);
    for (unsigned char key : {'e', 'r', 'g', 'a'}) applySceneKey(scene, key);
    for (int i = 0; i < 3; ++i) scene.step();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const MeshParse mesh = parseMesh(text, "fuzz.mesh");
    if (!mesh.body) {
        check(mesh.error.rfind("fuzz.mesh:", 0) == 0, "refusal does not start with the text's name");
        check(mesh.error.find('\n') == std::string::npos, "refusal is not one line");
        check(mesh.keywords.size() <= 5, "more than five keywords");
        return 0;
    }
    check(mesh.error.empty() && mesh.keywords.size() == 5, "an accepted text has a message or lacks a keyword");
    checkBody(*mesh.body);
    if (mesh.body->nodeCount() <= kSteppedNodes) {
        step(*mesh.body, kJellonaVariant);
        step(*mesh.body, kMeshVariant);
    }
    return 0;
}
