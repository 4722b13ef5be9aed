// Feeds arbitrary bytes to the mesh loader, as if they were a body's mesh
// file. The loader must either build a body the simulation can step, or
// refuse the text with exactly one console line and keep the body it had.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "sim/Scene.h"

namespace {

// The example tetrahedron: the body a scene holds before the fuzzed text
// comes, so a refusal can be seen to leave it untouched.
const char* const kStartBody =
    "GAS 1.0 NODES 4 0 2 0 1 1 0 -0.5 1 0.866 -0.5 1 -0.866 "
    "SPRINGS 6 0 1 0 2 0 3 1 2 2 3 3 1 "
    "TRIANGLES 4 0 3 1 0 1 2 1 4 2 0 2 3 2 5 0 0 3 1 5 4 3 1 3 2 "
    "LISTS 4 3 0 1 2 3 0 2 3 3 0 1 3 3 1 2 3";

std::ostringstream& discard() {
    static std::ostringstream sink;
    sink.str("");
    return sink;
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_mesh_loader: %s\n", what);
        std::abort();
    }
}

/// Loads `text` into a scene of `variant` that already holds the start body.
void loadAndStep(const std::string& text, const SceneVariant& variant) {
    std::streambuf* out = std::cout.rdbuf(discard().rdbuf());
    std::streambuf* err = std::cerr.rdbuf(discard().rdbuf());
    Scene scene(variant, "/nonexistent/start.mesh");
    const bool started = scene.loadMeshText(kStartBody, "start.mesh");
    std::ostringstream errors;
    std::cerr.rdbuf(errors.rdbuf());
    const bool loaded = scene.loadMeshText(text, "fuzz.mesh");
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    check(started, "the start body was refused");

    const std::string message = errors.str();
    if (loaded) {
        check(message.empty(), "an accepted file printed an error");
        check(scene.adjacencyCount == scene.nodeCount, "list count differs from node count");
    } else {
        // One line, naming the file, and the old body kept whole.
        check(message.rfind("fuzz.mesh:", 0) == 0, "refusal does not start with the file name");
        check(message.find('\n') == message.size() - 1, "refusal is not exactly one line");
        check(scene.nodeCount == 4 && scene.springCount == 6 && scene.triangleCount == 4,
              "a refused file changed the body");
    }
    // Whatever was loaded must step without touching memory it does not own;
    // the kicks and the ball keys reach the fixed node numbers and the balls.
    for (unsigned char key : {'e', 'r', 'g', 'a'}) applySceneKey(scene, key);
    for (int i = 0; i < 3; ++i) scene.step();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    loadAndStep(text, kJellonaVariant);
    loadAndStep(text, kMeshVariant);
    return 0;
}
