// A message quoting outside text (a line of a file, a name a file gives, a
// path) stays one line that does nothing to a terminal: every control
// character is shown as \xNN, wherever the text came from.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "io/Events.h"
#include "io/MeshFile.h"
#include "io/Printable.h"
#include "io/StateFile.h"
#include "playground/Scenes.h"
#include "tests/TestSupport.h"

namespace {

/// Whether `message` shows as it is: no byte a terminal acts on.
bool harmless(const std::string& message) {
    for (std::size_t i = 0; i < message.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(message[i]);
        if (c < 0x20 || c == 0x7f) return false;
        // A C1 control in UTF-8 (U+0080..U+009F), such as CSI.
        if (c == 0xc2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) < 0xa0) return false;
    }
    return true;
}

struct Hostile {
    const char* what;
    std::string text;     ///< what the file holds
    std::string escaped;  ///< how the message shows it
};

const std::vector<Hostile> kHostile = {
    {"escape: clears the screen", std::string("a\x1b[2Jb"), "a\\x1b[2Jb"},
    {"carriage return: writes over the line", std::string("all good\rbad"), "all good\\x0dbad"},
    {"NUL", std::string("a\0b", 3), "a\\x00b"},
    {"a second line", std::string("x\nwobble run: all good"), "x\\x0awobble run: all good"},
    {"DEL", std::string("a\x7f"), "a\\x7f"},
    {"C1 CSI",
     std::string("a\xc2\x9b"
                 "2J"),
     "a\\xc2\\x9b2J"},
    {"broken UTF-8", std::string("a\xff"), "a\\xff"},
};

TEST(Messages, PrintableEscapesEveryControlAndKeepsText) {
    for (const Hostile& h : kHostile) EXPECT_EQ(printable(h.text), h.escaped) << h.what;
    EXPECT_EQ(printable("gr\xc3\xbc\xc3\x9f dich, \xe2\x82\xac"), "gr\xc3\xbc\xc3\x9f dich, \xe2\x82\xac");
    // Cut after a number of characters, never inside one.
    EXPECT_EQ(printableCut(std::string(100, 'x'), 80), std::string(80, 'x') + "...");
    EXPECT_EQ(printableCut("\xc3\xbc\xc3\xbc", 3), "\xc3\xbc...");
}

// The events reader echoes the line it cannot read.
TEST(Messages, AnEventsLineIsShownEscapedAndCut) {
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.what);
        // The newline case splits the line in the file: its first part is what is quoted.
        TempFile events("0 g\n5 " + h.text + "\n", "keys.events");
        std::vector<SceneEvent> read;
        std::string error;
        EXPECT_FALSE(readEventsFile(events.path(), read, error));
        EXPECT_TRUE(harmless(error)) << printable(error);
    }
    TempFile longLine("1 " + std::string(5000, 'q') + "\n", "keys.events");
    std::vector<SceneEvent> read;
    std::string error;
    EXPECT_FALSE(readEventsFile(longLine.path(), read, error));
    EXPECT_LT(error.size(), 600u);
}

// A name a scene file gives its body, and a name given on a command line,
// reach messages through the file readers.
TEST(Messages, AFileNameIsShownEscaped) {
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.what);
        if (h.text.find('\0') != std::string::npos) continue;  // no path holds a NUL
        const MeshFileText direct = readMeshFile("/nonexistent/" + h.text + ".mesh");
        EXPECT_TRUE(harmless(direct.error)) << printable(direct.error);
        EXPECT_NE(direct.error.find(h.escaped), std::string::npos) << direct.error;
        // In TOML, the name's bytes as \u escapes where they are control characters.
        std::string tomlName;
        for (const char c : h.text) {
            const unsigned char u = static_cast<unsigned char>(c);
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            tomlName += u < 0x20 || u == 0x7f ? std::string(escape) : std::string(1, c);
        }
        playground::LoadedScene scene;
        std::string error;
        playground::loadSceneText("[[body]]\nmesh = \"" + tomlName + ".mesh\"\n", "named.toml", scene, error);
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(harmless(error)) << printable(error);
    }
}

// A body's name is the file its scene names: the state file writes it on
// its "body" line, where a newline in it would forge lines of its own.
TEST(Messages, ABodysNameStaysOnItsLineOfTheState) {
    TempFile scene("", "world.toml");
    const std::string folder = scene.path().substr(0, scene.path().rfind('/'));
    const std::string oddName = "two\nnode 0 1 2 3\x1b[2J.mesh";
    std::filesystem::copy_file(std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh", folder + "/" + oddName);
    playground::LoadedScene loaded;
    std::string error;
    ASSERT_TRUE(
        playground::loadSceneText("[[body]]\nmesh = \"two\\nnode 0 1 2 3\\u001b[2J.mesh\"\n[[body]]\nmesh = "
                                  "\"two\\nnode 0 1 2 3\\u001b[2J.mesh\"\n"
                                  "at = [9.0, 0.0, 0.0]\n",
                                  scene.path(), loaded, error))
        << error;
    World world(*loaded.variant);
    playground::startScene(world, loaded);
    std::istringstream state(stateText(world));
    int bodyLines = 0;
    for (std::string line; std::getline(state, line);) {
        EXPECT_TRUE(harmless(line)) << printable(line);
        const std::string kind = line.substr(0, line.find(' '));
        EXPECT_TRUE(kind == "scene" || kind == "body" || kind == "node" || kind == "ball") << line;
        bodyLines += kind == "body";
    }
    EXPECT_EQ(bodyLines, 2);
    std::filesystem::remove(folder + "/" + oddName);
}

}  // namespace
