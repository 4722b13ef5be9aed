// The shell's text and keys: the frame-rate title, the key list on both
// kinds of console, and what each key does.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "io/MeshFile.h"
#include "programs/FrameRate.h"
#include "programs/KeyList.h"
#include "programs/Keyboard.h"
#include "sim/Scene.h"

namespace {

TEST(FrameRate, TitleDigitRule) {
    struct Case {
        double rate;
        const char* text;
    } cases[] = {
        {0.5, "0"},  // below one frame a second: truncated to nothing
        {1.0, "1"},       {7.9, "7"},         {9.99, "9"},    {10.0, "10"},     {57.3, "57"}, {99.9, "99"},
        {100.0, "100"},   {157.8, "157"},     {999.9, "999"}, {1000.0, "1000"},  // no exponent form from here on
        {1234.5, "1234"}, {20000.0, "20000"},
    };
    for (const Case& c : cases) EXPECT_EQ(frameRateText(c.rate), c.text) << c.rate;
    EXPECT_EQ(frameRateTitle("Wobbleton", 57.9), "Wobbleton f-rate: 57/sec");
}

TEST(FrameRate, MeasuredOverThePeriod) {
    ASSERT_TRUE(measuredFrameRate(kFrameRatePeriod, 350.0).has_value());
    EXPECT_DOUBLE_EQ(*measuredFrameRate(kFrameRatePeriod, 350.0), 20000.0 / 350.0);
    EXPECT_EQ(kFrameRatePeriod, 20);
    // No time passed: no rate to show (the title keeps its last one).
    EXPECT_FALSE(measuredFrameRate(kFrameRatePeriod, 0.0).has_value());
    EXPECT_FALSE(measuredFrameRate(kFrameRatePeriod, -1.0).has_value());
}

/// Records what the stream held at each flush.
class FlushLog : public std::stringbuf {
public:
    std::vector<std::string> flushes;

protected:
    int sync() override {
        flushes.push_back(str());
        return 0;
    }
};

TEST(KeyList, Utf8ConsoleBytes) {
    FlushLog log;
    std::ostream out(&log);
    writeKeyList(out, kKeyListLines, ConsoleCharset::Utf8);
    EXPECT_EQ(log.str(),
              "i,k  Distanz\n"
              "j,l  Winkel\n"
              "h,u  H\xc3\xb6he\n"
              "m    Mesh zeichnen\n"
              "t    Dreiecke zeichnen\n"
              "n    Nodes zeichnen\n"
              "s    gegl\xc3\xa4ttete Oberfl\xc3\xa4"
              "che\n"
              "a    aufblasen\n"
              "g    neue Kugel\n"
              "e,r  stoeren\n");
    // Every line is flushed as soon as it is complete.
    ASSERT_EQ(log.flushes.size(), 10u);
    EXPECT_EQ(log.flushes[0], "i,k  Distanz\n");
}

TEST(KeyList, CodePage850ConsoleBytesAndTheShortList) {
    std::ostringstream out;
    writeKeyList(out, 7, ConsoleCharset::CodePage850);
    EXPECT_EQ(out.str(),
              "i,k  Distanz\n"
              "j,l  Winkel\n"
              "h,u  H\x94he\n"
              "m    Mesh zeichnen\n"
              "t    Dreiecke zeichnen\n"
              "n    Nodes zeichnen\n"
              "s    gegl\x84ttete Oberfl\x84"
              "che\n");
}

TEST(KeyList, CharsetFollowsTheLocaleCodeset) {
    struct Case {
        const char* codeset;
        ConsoleCharset charset;
    } cases[] = {
        {"CP850", ConsoleCharset::CodePage850},   {"IBM850", ConsoleCharset::CodePage850},
        {"ibm850", ConsoleCharset::CodePage850},  {"UTF-8", ConsoleCharset::Utf8},
        {"ANSI_X3.4-1968", ConsoleCharset::Utf8}, {"ISO-8859-1", ConsoleCharset::Utf8},
        {"CP8500", ConsoleCharset::Utf8},         {"", ConsoleCharset::Utf8},
        {nullptr, ConsoleCharset::Utf8},
    };
    for (const Case& c : cases) EXPECT_EQ(charsetForCodeset(c.codeset), c.charset) << (c.codeset ? c.codeset : "null");
}

/// A scene with one body of more than 55 nodes, read from our balloon.
class Keys : public ::testing::Test {
protected:
    Scene scene{kJellonaVariant, loadMeshFile(WOBBLE_SOURCE_DIR "/assets/balloon.mesh").body.value()};
    Camera camera;
};

TEST_F(Keys, EveryKeyCode) {
    // Only the lower-case letters a to u have commands; nothing is case-folded.
    const std::string camera = "hijklu", sceneKeys = "aegmnrst";
    for (int code = 0; code < 256; ++code) {
        const unsigned char key = static_cast<unsigned char>(code);
        KeyEffect expected = KeyEffect::None;
        if (key == 'q')
            expected = KeyEffect::Quit;
        else if (key >= 'a' && camera.find(static_cast<char>(key)) != std::string::npos)
            expected = KeyEffect::Camera;
        else if (key >= 'a' && sceneKeys.find(static_cast<char>(key)) != std::string::npos)
            expected = KeyEffect::Scene;
        EXPECT_EQ(applyKey(key, this->camera, scene), expected) << "key code " << code;
    }
}

TEST_F(Keys, CameraSteps) {
    struct Case {
        unsigned char key;
        float distance, height, angle;
    } cases[] = {
        {'i', 296, 200, 0}, {'k', 304, 200, 0},     {'h', 300, 195, 0},
        {'u', 300, 205, 0}, {'j', 300, 200, -0.1f}, {'l', 300, 200, 0.1f},
    };
    for (const Case& c : cases) {
        Camera cam;
        EXPECT_EQ(applyKey(c.key, cam, scene), KeyEffect::Camera);
        EXPECT_EQ(cam.distance, c.distance) << c.key;
        EXPECT_EQ(cam.height, c.height) << c.key;
        EXPECT_FLOAT_EQ(cam.angle, c.angle) << c.key;
    }
    // No limits: 75 presses of i bring the eye onto the vertical axis, more go past it.
    Camera cam;
    for (int i = 0; i < 75; ++i) applyKey('i', cam, scene);
    EXPECT_EQ(cam.distance, 0.0f);
    applyKey('i', cam, scene);
    EXPECT_EQ(cam.distance, -4.0f);
    // The angle is not wrapped.
    for (int i = 0; i < 63; ++i) applyKey('l', camera, scene);
    EXPECT_NEAR(camera.angle, 6.3f, 1e-4);
}

TEST_F(Keys, EyeCirclesFromPlusZTowardsPlusX) {
    double eye[3];
    camera.eye(eye);
    EXPECT_DOUBLE_EQ(eye[0], 0.0);
    EXPECT_DOUBLE_EQ(eye[1], 200.0);
    EXPECT_DOUBLE_EQ(eye[2], 300.0);
    for (int i = 0; i < 5; ++i) applyKey('l', camera, scene);
    camera.eye(eye);
    EXPECT_GT(eye[0], 0.0);
    EXPECT_NEAR(eye[0] * eye[0] + eye[2] * eye[2], 300.0 * 300.0, 1e-3);
}

TEST_F(Keys, SceneKeysReachTheScene) {
    const bool triangles = scene.showTriangles;
    applyKey('t', camera, scene);
    EXPECT_NE(scene.showTriangles, triangles);
    applyKey('g', camera, scene);
    EXPECT_EQ(scene.ballCount(), 2);
    applyKey('G', camera, scene);
    EXPECT_EQ(scene.ballCount(), 2);
    const float vx = scene.nodes()[55].velocity.x;
    applyKey('e', camera, scene);
    EXPECT_EQ(scene.nodes()[55].velocity.x, vx + 2.0f);
    // Camera keys leave the scene alone.
    applyKey('k', camera, scene);
    EXPECT_EQ(scene.ballCount(), 2);
}

}  // namespace
