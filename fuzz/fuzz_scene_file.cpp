// Feeds arbitrary bytes to the scene file reader, as if they were a scene
// file. The reader must either give a plan whose text reads back to the same
// plan, or one message naming the file and a line; it never prints, never
// crashes, whatever the TOML library makes of the bytes.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "io/SceneFile.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_scene_file: %s\n", what);
        std::abort();
    }
}

const std::string kName = "fuzz/scene.toml";

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ScenePlan plan;
    std::string error;
    if (!parseScene(text, kName, plan, error)) {
        check(error.rfind(kName + ":", 0) == 0, "a refusal does not start with the file's name");
        check(error.find('\n') == std::string::npos, "a refusal is more than one line");
        return 0;
    }
    check(error.empty(), "an accepted file left a message");
    for (const ScenePlan::BodyEntry& b : plan.bodies)
        check(!b.mesh.empty() && finite(b.at) && finite(b.velocity), "a body is unsound");
    for (const ScenePlan::ObstacleEntry& o : plan.obstacles)
        check(finite(o.obstacle.center) && finite(o.obstacle.velocity), "an obstacle is unsound");
    for (const ScenePlan::BallEntry& b : plan.balls) check(finite(b.at) && b.radius >= 0.0f, "a ball is unsound");
    // What was accepted is written out and must read back to the same text:
    // a recorded session keeps its scene this way.
    const std::string written = sceneText(plan);
    ScenePlan again;
    check(parseScene(written, kName, again, error), "the written plan is refused");
    check(sceneText(again) == written, "the written plan reads back to another");
    return 0;
}
