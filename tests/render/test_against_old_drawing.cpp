// The shader renderer against the programs' own GL 1.1 drawing: `wobble
// render` draws the scene after one step offscreen; `wobble run` writes that
// step's positions, from which the shader renderer draws the same frame.
// Both pictures and their difference are written to the build folder.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/ReadPng.h"
#include "tests/render/MeshBody.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/tools/ToolTestSupport.h"

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 384;
/// Channel differences counted: a visible one, and a plain one; and the
/// most of the picture that may differ so. Measured: three pixels in 200k
/// differ visibly for the balloon, 0.12% for the flat cushion of
/// jellona_mesh (its highlights hang on the face normals, which the
/// simulation takes a moment earlier in the step), none plainly.
constexpr int kVisibleLevels = 8;
constexpr int kPlainLevels = 32;
constexpr double kVisibleShareLimit = 0.005;
constexpr double kPlainShareLimit = 0.001;
/// The balls' radii in the two scenes, model units.
constexpr float kFallingBallRadius = 0.6f;
constexpr float kHeavyBallRadius = 1.0f;

/// One scene of the programs, the keys pressed before its first step, and the step drawn.
struct OldCase {
    const char* name;
    const char* variant;  ///< "jellona" or "mesh"
    const char* meshFile;
    const char* keys;  ///< pressed once 0 steps are done
    int steps;         ///< drawn after this many steps
    render::Display flags;
};

/// Names the case in test messages.
void PrintTo(const OldCase& c, std::ostream* out) { *out << c.name; }

/// The body and balls of the state that `wobble run --state` wrote.
bool readState(const std::string& fileName, MeshBody& body, std::vector<glm::vec3>& balls) {
    std::ifstream in(fileName);
    std::string line, kind;
    std::size_t node = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::size_t index;
        glm::vec3 p;
        if (!(fields >> kind >> index >> p.x >> p.y >> p.z)) continue;
        if (kind == "ball") balls.push_back(p);
        if (kind != "node") continue;
        if (index != node++ || 3 * index + 2 >= body.positions.size()) return false;
        for (int k = 0; k < 3; ++k) body.positions[3 * index + k] = p[k];
    }
    return node == body.nodeCount();
}

/// A picture where each pixel shows how far the two pictures differ there, amplified.
RgbImage differencePicture(const RgbImage& a, const RgbImage& b) {
    RgbImage d{a.width, a.height, std::vector<unsigned char>(a.pixels.size())};
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        d.pixels[i] = static_cast<unsigned char>(std::min(255, 4 * std::abs(a.pixels[i] - b.pixels[i])));
    return d;
}

class AgainstOldDrawing : public ::testing::TestWithParam<OldCase> {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(rig_.start(kWidth, kHeight, error)) << error;
    }
    static void TearDownTestSuite() { rig_.stop(); }
    void SetUp() override { ASSERT_TRUE(rig_.running()) << "no renderer: see the first test's failure"; }
    static DrawingRig rig_;
};

DrawingRig AgainstOldDrawing::rig_;

TEST_P(AgainstOldDrawing, LooksAlike) {
    const OldCase& c = GetParam();
    TempDir dir;
    const std::string assets = std::string(WOBBLE_SOURCE_DIR) + "/assets";
    ASSERT_EQ(std::system(("cp -r '" + assets + "/.' '" + dir.path() + "'").c_str()), 0);
    std::ofstream(dir.file("keys.txt")) << c.keys;
    const std::vector<std::string> common = {"--variant", c.variant, "--events", "keys.txt"};
    // The step before is drawn too, as a window draws every step: lines
    // take the normal the previous frame left (see springLineNormal).
    const std::string steps = std::to_string(c.steps), drawn = std::to_string(c.steps - 1) + "," + steps;
    std::vector<std::string> render = {"render", "--at", drawn, "--png", "old-%d.png", "--size", "512x384"};
    std::vector<std::string> run = {"run", "--steps", steps, "--state", "state.txt"};
    render.insert(render.end(), common.begin(), common.end());
    run.insert(run.end(), common.begin(), common.end());
    const Finished oldDrawing = runWobble(render, dir.path()), ran = runWobble(run, dir.path());
    ASSERT_EQ(oldDrawing.status, 0) << oldDrawing.output;
    ASSERT_EQ(ran.status, 0) << ran.output;

    MeshBody body;
    std::vector<glm::vec3> balls;
    ASSERT_TRUE(body.read(dir.file(c.meshFile)));
    ASSERT_TRUE(readState(dir.file("state.txt"), body, balls));
    body.computeNormals();
    const bool jellona = std::string(c.variant) == "jellona";
    render::Frame frame;
    frame.body = body.body();
    frame.display = c.flags;
    frame.floor = jellona ? render::Floor::Textured : render::Floor::Black;
    frame.light.turnsWithScene = jellona;
    for (const glm::vec3& b : balls)
        frame.balls.push_back(jellona ? render::fallingBall(b, kFallingBallRadius)
                                      : render::heavyBall(b, kHeavyBallRadius));

    RgbImage old, shader = rig_.draw(frame);
    std::string error;
    ASSERT_TRUE(readPng(dir.file("old-" + steps + ".png"), old, error)) << error;
    ASSERT_EQ(old.width, shader.width);
    ASSERT_EQ(old.height, shader.height);
    savePicture(old, std::string("old-") + c.name + ".png");
    savePicture(shader, std::string("shader-") + c.name + ".png");
    savePicture(differencePicture(old, shader), std::string("difference-") + c.name + ".png");
    const double pixels = static_cast<double>(kWidth) * kHeight;
    const double visible = countDiffering(old, shader, kVisibleLevels) / pixels;
    const double plain = countDiffering(old, shader, kPlainLevels) / pixels;
    std::cout << c.name << ": " << 100.0 * visible << "% of pixels differ by more than " << kVisibleLevels
              << " levels, " << 100.0 * plain << "% by more than " << kPlainLevels << "\n";
    RecordProperty("percent_over_8_levels", std::to_string(100.0 * visible));
    RecordProperty("percent_over_32_levels", std::to_string(100.0 * plain));
    EXPECT_LT(visible, kVisibleShareLimit);
    EXPECT_LT(plain, kPlainShareLimit);
}

render::Display flags(bool triangles, bool mesh, bool nodes, bool smooth) {
    render::Display f;
    f.surface = triangles;
    f.springs = mesh;
    f.nodes = nodes;
    f.smooth = smooth;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    ShaderRenderer, AgainstOldDrawing,
    ::testing::Values(OldCase{"jellona-smooth", "jellona", "balloon.mesh", "", 1, flags(true, false, false, true)},
                      OldCase{"jellona-flat", "jellona", "balloon.mesh", "0 s\n", 1, flags(true, false, false, false)},
                      OldCase{"jellona-springs-nodes", "jellona", "balloon.mesh", "0 t\n0 m\n0 n\n", 1,
                              flags(false, true, true, true)},
                      // The first ball has fallen into the balloon by step 150: springs only, to see it.
                      OldCase{"jellona-ball-inside", "jellona", "balloon.mesh", "0 t\n0 m\n", 150,
                              flags(false, true, false, true)},
                      OldCase{"mesh-flat", "mesh", "meshes/mesh6.txt", "", 1, flags(true, false, false, false)}),
    [](const ::testing::TestParamInfo<OldCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

}  // namespace
