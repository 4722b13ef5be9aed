// Whatever a fault's message quotes (a line of an events file, a mesh name
// a scene gives, a string the scene reader decoded from \uXXXX, an argument
// CLI11 repeats, a file name), wobble says it on one line that starts with
// the tool's name and holds no byte a terminal acts on; a long quote is cut.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "io/Printable.h"
#include "tests/tools/ToolTestSupport.h"

namespace {

/// A control character as a file, an argument and a TOML string hold it.
struct Control {
    const char* name;
    std::string raw;   ///< the bytes themselves
    std::string toml;  ///< as a TOML basic string writes them
};

const std::vector<Control> kControls = {
    {"ESC", "a\x1b[2Jb", "a\\u001b[2Jb"},
    {"CR", "all good\rbad", "all good\\u000dbad"},
    {"NUL", std::string("a\0b", 3), "a\\u0000b"},
    {"BEL", "a\x07z", "a\\u0007z"},
    {"DEL", "a\x7fz", "a\\u007fz"},
    {"a second line", "x\nwobble run: all good", "x\\nwobble run: all good"},
};

const std::string kBalloon = std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh";

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

/// A source of messages: the wobble arguments that make it quote `c`, or
/// none when it cannot hold it (no argument or file name holds a NUL).
struct Source {
    const char* name;
    bool usage;  ///< the command line's own faults: the usage follows the line
    std::function<std::vector<std::string>(TempDir&, const Control&)> args;
};

bool holdsNul(const Control& c) { return c.raw.find('\0') != std::string::npos; }

const std::vector<Source> kSources = {
    {"the events reader", false,
     [](TempDir& d, const Control& c) -> std::vector<std::string> {
         write(d.file("keys.events"), "0 g\n5 " + c.raw + "\n");
         return {"run", "--mesh", kBalloon, "--steps", "10", "--events", d.file("keys.events")};
     }},
    {"a setting an events file names", false,
     [](TempDir& d, const Control& c) -> std::vector<std::string> {
         write(d.file("keys.events"), "0 set " + c.toml + " 1\n");
         return {"run", "--mesh", kBalloon, "--steps", "10", "--events", d.file("keys.events")};
     }},
    {"a mesh name a scene gives", false,
     [](TempDir& d, const Control& c) -> std::vector<std::string> {
         write(d.file("world.toml"), "[[body]]\nmesh = \"" + c.toml + ".mesh\"\n");
         return {"run", "--scene", d.file("world.toml"), "--steps", "1"};
     }},
    {"a string the scene reader decoded", false,
     [](TempDir& d, const Control& c) -> std::vector<std::string> {
         write(d.file("world.toml"), "[world]\nvariant = \"" + c.toml + "\"\n[[body]]\nmesh = \"b.mesh\"\n");
         return {"run", "--scene", d.file("world.toml"), "--steps", "1"};
     }},
    {"a raw line of a scene file", false,
     [](TempDir& d, const Control& c) -> std::vector<std::string> {
         write(d.file("world.toml"), "[world]\n" + c.raw + " = 1\n");
         return {"run", "--scene", d.file("world.toml"), "--steps", "1"};
     }},
    {"a line of a mesh file", false,
     [](TempDir& d, const Control& c) -> std::vector<std::string> {
         write(d.file("body.mesh"), c.raw + "\n");
         return {"run", "--mesh", d.file("body.mesh"), "--steps", "1"};
     }},
    {"a file name on the command line", false,
     [](TempDir& d, const Control& c) -> std::vector<std::string> {
         if (holdsNul(c)) return {};
         return {"run", "--mesh", d.file(c.raw + ".mesh"), "--steps", "1"};
     }},
    {"CLI11: an option's value", true,
     [](TempDir&, const Control& c) -> std::vector<std::string> {
         if (holdsNul(c)) return {};
         return {"run", "--steps", c.raw};
     }},
    {"CLI11: an unknown command", true,
     [](TempDir&, const Control& c) -> std::vector<std::string> {
         if (holdsNul(c)) return {};
         return {c.raw};
     }},
    {"CLI11: an unknown option", true,
     [](TempDir&, const Control& c) -> std::vector<std::string> {
         if (holdsNul(c)) return {};
         return {"run", "--" + c.raw};
     }},
    {"CLI11: an argument too many", true,
     [](TempDir&, const Control& c) -> std::vector<std::string> {
         if (holdsNul(c)) return {};
         return {"list", "keys", c.raw};
     }},
};

/// Whether `text` shows as it is: no byte a terminal acts on.
bool harmless(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return false;
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) return false;
    }
    return true;
}

TEST(Messages, EverySourceOfEveryToolMessageSaysOneLine) {
    for (const Source& source : kSources) {
        for (const Control& control : kControls) {
            SCOPED_TRACE(std::string(source.name) + " quoting " + control.name);
            TempDir dir;
            const std::vector<std::string> args = source.args(dir, control);
            if (args.empty()) continue;
            std::vector<std::string> argv = {WOBBLE_BINARY};
            argv.insert(argv.end(), args.begin(), args.end());
            const Streams s = runApart(argv, dir.path());
            EXPECT_NE(s.status, 0);
            ASSERT_FALSE(s.err.empty());
            const std::string line = s.err.substr(0, s.err.find('\n'));
            EXPECT_EQ(line.rfind("wobble", 0), 0u) << printable(line);
            EXPECT_TRUE(harmless(line)) << printable(line);
            // Nothing after the line but the usage of a command line that cannot run.
            const std::string after = s.err.substr(line.size());
            if (source.usage)
                EXPECT_EQ(after.rfind("\nusage:", 0), 0u) << printable(after.substr(0, 80));
            else
                EXPECT_EQ(after, "\n") << printable(s.err);
            for (const char c : after) EXPECT_TRUE(c == '\n' || harmless(std::string(1, c))) << printable(after);
        }
    }
}

TEST(Messages, ALongQuoteIsCut) {
    TempDir dir;
    const std::string longWord(5000, 'q');
    const std::vector<std::vector<std::string>> lines = {
        {"run", "--steps", longWord}, {longWord}, {"list", longWord}, {"run", "--" + longWord}};
    write(dir.file("keys.events"), "5 " + longWord + "\n");
    std::vector<std::vector<std::string>> all = lines;
    all.push_back({"run", "--mesh", kBalloon, "--steps", "10", "--events", dir.file("keys.events")});
    for (const auto& args : all) {
        std::vector<std::string> argv = {WOBBLE_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        const Streams s = runApart(argv, dir.path());
        const std::string line = s.err.substr(0, s.err.find('\n'));
        SCOPED_TRACE(line.substr(0, 120));
        // The quote shows its start, then "..." where it was cut.
        EXPECT_NE(line.find(std::string(kQuotedLength - 10, 'q')), std::string::npos);
        EXPECT_EQ(line.find(std::string(kQuotedLength + 1, 'q')), std::string::npos);
        EXPECT_NE(line.find("..."), std::string::npos);
    }
}

}  // namespace
