// Every value of a setting goes through one check, whatever door it comes
// through: a scene file's [world] key, a `set` line of an
// events file, a sweep axis (and Python's set(), in tests/python). What the
// simulation cannot take is refused with the place it came from; nothing
// is clamped or wrapped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "io/SceneFile.h"
#include "playground/Scenes.h"
#include "playground/Script.h"
#include "playground/Settings.h"
#include "playground/Sweep.h"
#include "tests/TestSupport.h"

namespace {

struct Bound {
    const char* name;
    const char* value;  ///< as a file or a command line gives it
    const char* why;    ///< empty when the value is taken
};

const Bound kBounds[] = {
    {"substeps", "0", "substeps must be from 1 to 1000, got 0"},
    {"substeps", "1001", "substeps must be from 1 to 1000, got 1001"},
    // Past what an int holds: once silently 1.
    {"substeps", "3000000000", "substeps must be from 1 to 1000, got 3e+09"},
    {"substeps", "2.5", "substeps must be a whole number"},
    // Held as a float: once silently infinite.
    {"gravity", "1e39", "gravity must be a number a float holds, got 1e+39"},
    {"time-step", "0", "time-step must be more than 0, got 0"},
    {"time-step", "-0.01", "time-step must be more than 0, got -0.01"},
    {"ball-radius", "-1", "ball-radius must be 0 or more, got -1"},
    {"gas", "-1", "gas must be 0 or more, got -1"},
    {"drag", "-0.1", "drag must be 0 or more, got -0.1"},
    {"ball-mass", "0", "ball-mass must be more than 0, got 0"},
    {"stiffness-scale", "-1", "stiffness-scale must be 0 or more, got -1"},
    // The edges themselves, and values past the sliders, are taken.
    {"substeps", "1", ""},
    {"substeps", "1000", ""},
    {"time-step", "1e-06", ""},
    {"ball-radius", "0", ""},
    {"gas", "0", ""},
    {"gravity", "-5", ""},
    {"drag", "7", ""},
};

const std::string kBody = std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh";

TEST(Bounds, TheCheckItself) {
    for (const Bound& b : kBounds) {
        std::string why;
        EXPECT_EQ(playground::acceptsValue(*playground::findSetting(b.name), std::stod(b.value), why), !*b.why)
            << b.name << " " << b.value;
        EXPECT_EQ(why, b.why);
    }
}

TEST(Bounds, ASceneFileKeyIsRefusedAtItsLine) {
    for (const Bound& b : kBounds) {
        SCOPED_TRACE(std::string(b.name) + " = " + b.value);
        const std::string text = "[world]\nvariant = \"jellona\"\n" + std::string(b.name) + " = " + b.value +
                                 "\n\n[[body]]\nmesh = \"" + kBody + "\"\n";
        playground::LoadedScene scene;
        std::string error;
        EXPECT_EQ(playground::loadSceneText(text, "bounds.toml", scene, error), !*b.why) << error;
        // The scene reader itself refuses a number past a float, in its own words.
        const std::string why =
            std::string(b.value) == "1e39" ? "'gravity' must be a finite number, at most 3.4e38" : b.why;
        EXPECT_EQ(error, *b.why ? "bounds.toml:3: " + why : "");
    }
}

namespace {

/// A scene whose last line gives `key` the value `value` (a triple's first
/// number), in a table that is whole but for it.
std::string sceneWith(const SceneKey& key, const std::string& value) {
    const std::string given =
        std::string(key.name) + " = " + (key.type == SceneValueType::Triple ? "[" + value + ", 1, 1]" : value) + "\n";
    const std::string body = "[[body]]\nmesh = \"" + kBody + "\"\n";
    switch (key.table) {
        case SceneTable::World:
            return body + "[world]\n" + given;
        case SceneTable::Camera:
            return body + "[camera]\n" + given;
        case SceneTable::Body:
            return body + given;
        case SceneTable::Obstacle:
            return body + "[[obstacle]]\nshape = \"plane\"\n" + given;
        case SceneTable::Ball:
            return body + "[[ball]]\n" + given;
    }
    return "";
}

std::string shown(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

}  // namespace

TEST(Bounds, EveryScenekeysNumberBeyondItsRangeIsRefusedAtItsLine) {
    int checked = 0;
    for (const SceneKey& key : sceneKeyTable()) {
        if (key.type != SceneValueType::Number && key.type != SceneValueType::Triple) continue;
        // Just past each end the key has, its ends themselves where they
        // are taken, and a fraction where it counts.
        std::vector<std::pair<double, bool>> values;
        if (std::isfinite(key.least)) {
            values.emplace_back(key.least - 1.0, false);
            values.emplace_back(key.least, key.leastToo);
        }
        if (std::isfinite(key.most)) {
            values.emplace_back(key.most + 1.0, false);
            values.emplace_back(key.most, true);
        }
        if (key.whole) values.emplace_back((std::isfinite(key.least) ? key.least : 0.0) + 0.5, false);
        for (const auto& [value, taken] : values) {
            const std::string text = sceneWith(key, shown(value));
            SCOPED_TRACE(text);
            ScenePlan plan;
            std::string error;
            EXPECT_EQ(parseScene(text, "keys.toml", plan, error), taken) << error;
            if (taken) continue;
            const int line = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
            EXPECT_EQ(error.rfind("keys.toml:" + std::to_string(line) + ": '" + key.name + "' must be ", 0), 0u)
                << error;
            ++checked;
        }
    }
    EXPECT_GE(checked, 10);
}

TEST(Bounds, ABodyWithoutGasIsRefusedAtItsLine) {
    std::string mesh = readAll(kBody);
    ASSERT_EQ(mesh.rfind("GAS ", 0), 0u);
    mesh = "GAS 0" + mesh.substr(mesh.find('\n'));
    TempFile limp(mesh, "limp.mesh");
    const std::string folder = limp.path().substr(0, limp.path().rfind('/') + 1);
    playground::LoadedScene scene;
    std::string error;
    EXPECT_FALSE(playground::loadSceneText("[world]\nfriction = 0.2\n\n[[body]]\nmesh = \"limp.mesh\"\n",
                                           folder + "limp.toml", scene, error));
    EXPECT_EQ(error.rfind(folder + "limp.toml:4: the body limp.mesh has no gas", 0), 0u) << error;
    // Its own gas in the scene makes it a balloon again.
    EXPECT_TRUE(
        playground::loadSceneText("[[body]]\nmesh = \"limp.mesh\"\ngas = 8\n", folder + "limp.toml", scene, error))
        << error;
}

TEST(Bounds, ASetLineIsRefusedAtItsLine) {
    for (const Bound& b : kBounds) {
        SCOPED_TRACE(std::string(b.name) + " " + b.value);
        TempFile events("0 g\n3 set " + std::string(b.name) + " " + b.value + "\n", "keys.events");
        std::vector<SceneEvent> read;
        std::string error;
        EXPECT_EQ(playground::readEvents(events.path(), read, error), !*b.why) << error;
        EXPECT_EQ(error, *b.why ? events.path() + ":2: " + b.why : "");
    }
}

TEST(Bounds, ASweepAxisIsRefusedForAnyOfItsValues) {
    for (const Bound& b : kBounds) {
        SCOPED_TRACE(std::string(b.name) + " " + b.value);
        const std::string text = std::string(b.name) + "=" + b.value + ":" + b.value + ":1";
        playground::SweepAxis axis;
        std::string error;
        EXPECT_EQ(playground::parseSweepAxis(text, axis, error), !*b.why) << error;
        EXPECT_EQ(error, *b.why ? "'" + text + "': " + b.why : "");
    }
    // Whole ends, but a value between them that is not.
    playground::SweepAxis axis;
    std::string error;
    EXPECT_FALSE(playground::parseSweepAxis("substeps=1:10:3", axis, error));
    EXPECT_EQ(error, "'substeps=1:10:3': substeps must be a whole number");
    // Several values between one end and itself: a map without width.
    EXPECT_FALSE(playground::parseSweepAxis("drag=0.1:0.1:3", axis, error));
    EXPECT_EQ(error, "'drag=0.1:0.1:3': 3 values between the same two ends: give two different ends, or N 1");
}

// Once dropped at its step without a word.
TEST(Bounds, AMaterialLineNoMaterialCanTakeIsRefusedAtItsLine) {
    struct Case {
        const char* line;
        bool taken;
    } cases[] = {{"material substeps 0", false}, {"material time-step -1", false}, {"material substeps 12", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempFile events("0 g\n4 " + std::string(c.line) + "\n", "keys.events");
        std::vector<SceneEvent> read;
        std::string error;
        EXPECT_EQ(playground::readEvents(events.path(), read, error), c.taken) << error;
        if (!c.taken) {
            EXPECT_EQ(error.rfind(events.path() + ":2: ", 0), 0u) << error;
        }
    }
}

}  // namespace
