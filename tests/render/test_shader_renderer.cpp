// The shader renderer drawing for real: an OpenGL 3.3 core context on Mesa
// through EGL, no window system. The body is assets/balloon.mesh; pictures
// are judged by their pixels and written to the build folder to be looked at.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "render/Picking.h"
#include "tests/render/MeshBody.h"
#include "tests/render/RenderTestSupport.h"

namespace {

/// Small pictures of the programs' 4:3 shape: quick to draw and to scan.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
/// Channel difference that counts as a different colour, well above rounding.
constexpr int kDifferentLevels = 8;

class ShaderRenderer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(rig_.start(kWidth, kHeight, error)) << error;
        body_ = new MeshBody();
        ASSERT_TRUE(body_->read(std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh"));
    }
    static void TearDownTestSuite() {
        rig_.stop();
        delete body_;
    }
    void SetUp() override { ASSERT_TRUE(rig_.running()) << "no renderer: see the first test's failure"; }

    /// The balloon on the textured floor, seen by the programs' start camera.
    static render::Frame balloonFrame() {
        render::Frame frame;
        frame.body = body_->body();
        return frame;
    }
    /// Draws `frame`, checks GL reported no error, and returns the picture.
    static RgbImage draw(const render::Frame& frame) { return rig_.draw(frame); }
    /// The colour where model point `p` appears.
    static Rgb colourAt(const RgbImage& image, const render::Frame& frame, const glm::vec3& p) {
        const glm::vec2 at = pixelOf(frame.view, p, kWidth, kHeight);
        return pixelAt(image, static_cast<int>(at.x), static_cast<int>(at.y));
    }

    static DrawingRig rig_;
    static MeshBody* body_;
};

DrawingRig ShaderRenderer::rig_;
MeshBody* ShaderRenderer::body_ = nullptr;

bool isRed(const Rgb& c) { return c.r > 60 && c.r > 2 * c.g && c.r > 2 * c.b; }
bool isBackground(const Rgb& c) { return colourDistance(c, Rgb{26, 26, 102}) <= 1; }

TEST_F(ShaderRenderer, BalloonStandsRedOnTheTexturedFloorUnderTheBackground) {
    const render::Frame frame = balloonFrame();
    const RgbImage picture = draw(frame);
    savePicture(picture, "shader-balloon-smooth.png");
    EXPECT_TRUE(isBackground(pixelAt(picture, 2, 2)));
    const Rgb body = colourAt(picture, frame, body_->centre());
    EXPECT_TRUE(isRed(body)) << body.r << " " << body.g << " " << body.b;
    // The floor in front of the body: the image's warm tiles and dark joints.
    int warm = 0, dark = 0;
    for (int x = 0; x < kWidth; ++x) {
        const Rgb c = pixelAt(picture, x, kHeight - 5);
        warm += c.r > c.b + 30;
        dark += c.r < 120;
    }
    EXPECT_GT(warm, kWidth / 2);
    EXPECT_GT(dark, 5);
}

TEST_F(ShaderRenderer, BallsShowInTheirColoursWhereTheyStand) {
    render::Frame frame = balloonFrame();
    const glm::vec3 left(-3.0f, 1.0f, 0.0f), right(3.0f, 1.0f, 0.0f);
    frame.balls = {render::fallingBall(left, 0.6f), render::heavyBall(right, 0.6f)};
    const RgbImage picture = draw(frame);
    savePicture(picture, "shader-balls.png");
    const Rgb blue = colourAt(picture, frame, left), white = colourAt(picture, frame, right);
    EXPECT_GT(blue.b, blue.r + 60) << blue.r << " " << blue.g << " " << blue.b;
    EXPECT_GT(std::min({white.r, white.g, white.b}), 150) << white.r << " " << white.g << " " << white.b;
    EXPECT_LE(colourDistance(Rgb{white.r, white.r, white.r}, white), 2);
}

TEST_F(ShaderRenderer, BlackFloorIsBlack) {
    render::Frame frame = balloonFrame();
    frame.floor = render::Floor::Black;
    const RgbImage picture = draw(frame);
    savePicture(picture, "shader-black-floor.png");
    for (int x = 0; x < kWidth; x += 8) EXPECT_LE(colourDistance(pixelAt(picture, x, kHeight - 5), Rgb{}), 3);
}

TEST_F(ShaderRenderer, FlatSurfaceDiffersFromSmoothOnlyOnTheBody) {
    render::Frame frame = balloonFrame();
    frame.display.surface = false;
    const RgbImage noBody = draw(frame);
    frame.display.surface = true;
    const RgbImage smooth = draw(frame);
    frame.display.smooth = false;
    const RgbImage flat = draw(frame);
    savePicture(flat, "shader-balloon-flat.png");
    // Where the two differ, the body covers the floor or the background.
    std::size_t differing = 0, offBody = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (colourDistance(pixelAt(smooth, x, y), pixelAt(flat, x, y)) <= kDifferentLevels) continue;
            ++differing;
            offBody += pixelAt(smooth, x, y) == pixelAt(noBody, x, y);
        }
    EXPECT_GT(differing, 1000u);
    EXPECT_EQ(offBody, 0u);
    EXPECT_TRUE(isRed(colourAt(flat, frame, body_->centre())));
}

TEST_F(ShaderRenderer, SmoothSurfaceWithoutNormalsIsDrawnFlat) {
    render::Frame frame = balloonFrame();
    frame.display.smooth = false;
    const RgbImage flat = draw(frame);
    frame.display.smooth = true;
    frame.body.normals.count = body_->nodeCount() - 1;
    EXPECT_EQ(countDiffering(flat, draw(frame), 0), 0u);
}

TEST_F(ShaderRenderer, PickingHitsTheBodyExactlyWhereItIsDrawn) {
    render::Frame frame = balloonFrame();
    frame.display.surface = false;
    const RgbImage noBody = draw(frame);
    frame.display.surface = true;
    const RgbImage withBody = draw(frame);
    // Every pixel of a grid: the ray through its centre meets the body
    // exactly where the body covers the floor or the background.
    int hits = 0, disagreements = 0;
    for (int y = 0; y < kHeight; y += 4)
        for (int x = 0; x < kWidth; x += 4) {
            const render::Ray ray = render::pixelRay(frame.view, float(x), float(y), kWidth, kHeight);
            const bool hit = render::pickFace(ray, frame.body.positions, frame.body.triangles).hit;
            const bool drawn = !(pixelAt(withBody, x, y) == pixelAt(noBody, x, y));
            hits += hit;
            disagreements += hit != drawn;
        }
    EXPECT_GT(hits, 200);
    EXPECT_EQ(disagreements, 0);
}

/// A part of the body switched on alone, and the colour its pixels must have.
struct PartCase {
    const char* name;
    std::function<void(render::Display&)> show;
    std::function<bool(const Rgb&)> colour;
    std::size_t fewestPixels;
};

void PrintTo(const PartCase& c, std::ostream* out) { *out << c.name; }

class BodyParts : public ShaderRenderer, public ::testing::WithParamInterface<PartCase> {};

TEST_P(BodyParts, AppearInTheirColourWhenSwitchedOn) {
    render::Frame frame = balloonFrame();
    frame.floor = render::Floor::Black;  // no grey joints or warm tiles to mistake for a part
    frame.display.surface = false;
    const RgbImage nothing = draw(frame);
    GetParam().show(frame.display);
    const RgbImage part = draw(frame);
    savePicture(part, std::string("shader-part-") + GetParam().name + ".png");
    std::size_t changed = 0, inColour = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (colourDistance(pixelAt(nothing, x, y), pixelAt(part, x, y)) <= kDifferentLevels) continue;
            ++changed;
            inColour += GetParam().colour(pixelAt(part, x, y));
        }
    EXPECT_GT(changed, GetParam().fewestPixels);
    EXPECT_GE(inColour, changed * 95 / 100);
}

INSTANTIATE_TEST_SUITE_P(
    ShaderRenderer, BodyParts,
    ::testing::Values(
        PartCase{"springs", [](render::Display& f) { f.springs = true; },
                 [](const Rgb& c) { return std::abs(c.r - c.g) <= 2 && std::abs(c.g - c.b) <= 2 && c.r > 40; }, 2000},
        PartCase{"nodes", [](render::Display& f) { f.nodes = true; },
                 [](const Rgb& c) { return c.r > c.g && c.g > c.b && c.b < 40 && c.r > 120; }, 40},
        PartCase{"surface", [](render::Display& f) { f.surface = true; }, isRed, 5000}),
    [](const ::testing::TestParamInfo<PartCase>& info) { return std::string(info.param.name); });

/// Where the camera stands, and whether the light's two modes then differ.
struct LightCase {
    const char* name;
    glm::vec3 eye, lookAt;
    bool modesDiffer;
};

void PrintTo(const LightCase& c, std::ostream* out) { *out << c.name; }

class LightModes : public ShaderRenderer, public ::testing::WithParamInterface<LightCase> {};

TEST_P(LightModes, DifferOnlyWhenTheCameraTurnsTheScene) {
    render::Frame frame = balloonFrame();
    frame.view.eye = GetParam().eye;
    frame.view.lookAt = GetParam().lookAt;
    frame.light.turnsWithScene = true;
    const RgbImage turning = draw(frame);
    frame.light.turnsWithScene = false;
    const RgbImage fixed = draw(frame);
    const std::size_t differing = countDiffering(turning, fixed, kDifferentLevels);
    if (GetParam().modesDiffer)
        EXPECT_GT(differing, 1000u);
    else
        EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    ShaderRenderer, LightModes,
    ::testing::Values(LightCase{"CameraAboveLookingDown", {0.0f, 200.0f, 300.0f}, {0.0f, 40.0f, 0.0f}, true},
                      LightCase{"CameraOnTheZAxis", {0.0f, 60.0f, 400.0f}, {0.0f, 60.0f, 0.0f}, false}),
    [](const ::testing::TestParamInfo<LightCase>& info) { return std::string(info.param.name); });

TEST_F(ShaderRenderer, TrianglesAreUploadedOncePerShapeRevision) {
    render::Frame frame = balloonFrame();
    frame.body.shapeRevision = 1;
    const RgbImage whole = draw(frame);
    // As many triangles, other corners: every node number moved on by one.
    std::vector<std::uint32_t> shifted(body_->triangles);
    for (std::uint32_t& n : shifted) n = static_cast<std::uint32_t>((n + 1) % body_->nodeCount());
    frame.body.triangles.data = shifted.data();
    EXPECT_EQ(countDiffering(whole, draw(frame), 0), 0u) << "same revision: the uploaded triangles stay";
    frame.body.shapeRevision = 2;
    const RgbImage other = draw(frame);
    savePicture(other, "shader-shifted-triangles.png");
    EXPECT_GT(countDiffering(whole, other, kDifferentLevels), 1000u);
    frame.body = body_->body();
    frame.body.shapeRevision = 3;
    EXPECT_EQ(countDiffering(whole, draw(frame), 0), 0u);
}

TEST_F(ShaderRenderer, StridedPositionsDrawAsPackedOnes) {
    render::Frame frame = balloonFrame();
    frame.display.nodes = frame.display.springs = true;
    const RgbImage packed = draw(frame);
    // Position and normal of each node side by side, as in an array of records.
    std::vector<float> records;
    for (std::size_t i = 0; i < body_->nodeCount(); ++i)
        for (const std::vector<float>* v : {&body_->positions, &body_->normals})
            records.insert(records.end(), v->begin() + 3 * i, v->begin() + 3 * i + 3);
    frame.body.positions = {records.data(), body_->nodeCount(), 6 * sizeof(float)};
    frame.body.normals = {records.data() + 3, body_->nodeCount(), 6 * sizeof(float)};
    EXPECT_EQ(countDiffering(packed, draw(frame), 0), 0u);
}

}  // namespace
