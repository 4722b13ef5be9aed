// Offscreen pictures: drawn without any X display, with the programs' view,
// and the same as the jellona window shows for the same step.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "io/MeshFile.h"
#include "model/PngFile.h"
#include "scene/Draw.h"
#include "scene/SceneRenderer.h"
#include "sim/Scene.h"
#include "tests/ReadPng.h"
#include "tests/tools/ToolTestSupport.h"

namespace {

std::string asset(const std::string& name) { return std::string(WOBBLE_SOURCE_DIR) + "/assets/" + name; }

bool writeTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

const unsigned char* pixel(const RgbImage& image, int x, int y) {
    return &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
}

std::unique_ptr<Scene> quietScene(const SceneVariant& variant, const std::string& mesh) {
    return std::make_unique<Scene>(variant, loadMeshFile(mesh).body.value());
}

/// Share of pixels whose colours differ by more than `tolerance` in any channel.
double differingShare(const RgbImage& a, const RgbImage& b, int tolerance) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            if (std::abs(a.pixels[i + c] - b.pixels[i + c]) > tolerance) {
                ++differ;
                break;
            }
    return static_cast<double>(differ) / (a.pixels.size() / 3);
}

/// How long a test waits for what it checks before it fails: long, since
/// a loaded machine draws a few frames a second.
constexpr auto kDeadline = std::chrono::seconds(90);

/// Asks `done()` again and again until it holds; false after kDeadline.
template <class Done>
bool waitUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

/// Waits until window `window` of display `:display` sets its title `count`
/// times more (xprop -spy says each time); false after kDeadline.
bool waitForTitles(const std::string& display, const std::string& window, int count) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string screen = ":" + display;
    const char* argv[] = {"xprop", "-display", screen.c_str(), "-spy", "-id", window.c_str(), "WM_NAME", nullptr};
    pid_t pid = -1;
    const bool started = posix_spawnp(&pid, "xprop", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    Background spy;
    if (started) spy.start(pid);
    // The first line is the title as it is; each one after it, a new one.
    int lines = 0;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (started && lines < count + 1) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd out{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&out, 1, int(left.count())) <= 0) break;
        char text[256];
        const ssize_t got = read(fds[0], text, sizeof text);
        if (got <= 0) break;
        lines += int(std::count(text, text + got, '\n'));
    }
    close(fds[0]);
    return lines >= count + 1;
}

}  // namespace

TEST(Render, DrawsTheBalloonWithoutADisplay) {
    unsetenv("DISPLAY");  // no X server: the pictures must not need one
    auto scene = quietScene(kJellonaVariant, asset("balloon.mesh"));
    std::string error;
    auto renderer = SceneRenderer::create(320, 240, true, asset("rw.ppm"), error);
    ASSERT_TRUE(renderer) << error;
    ASSERT_TRUE(renderer->hasFloorTexture()) << renderer->textureMessage();
    const RgbImage image = renderer->draw(*scene, displayOf(*scene), Camera{});
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 240);
    // Above the far edge of the floor: the clear colour (0.1, 0.1, 0.4).
    const unsigned char* sky = pixel(image, 5, 5);
    EXPECT_EQ(sky[0], 25);
    EXPECT_EQ(sky[1], 25);
    EXPECT_EQ(sky[2], 102);
    // The middle: the body, lit dark red, far more red than green or blue.
    const unsigned char* body = pixel(image, 160, 110);
    EXPECT_GT(body[0], 2 * body[1]);
    EXPECT_GT(body[0], 2 * body[2]);
    // The bottom: the textured floor in light and dark tiles.
    int light = 0, dark = 0;
    for (int x = 0; x < 320; ++x) {
        const unsigned char* floor = pixel(image, x, 230);
        EXPECT_GT(floor[0], floor[2]) << "x " << x;  // warm, not the blue of the sky
        (floor[0] > 150 ? light : dark)++;
    }
    EXPECT_GT(light, 100);
    EXPECT_GT(dark, 10);
}

TEST(Render, TheCommandWritesPicturesAndAnAnimation) {
    unsetenv("DISPLAY");
    TempDir dir;
    const Finished pictures = runWobble({"render", "--mesh", asset("balloon.mesh"), "--texture", asset("rw.ppm"),
                                         "--at", "0,30", "--size", "160x120", "--png", dir.file("frame-%03d.png")});
    ASSERT_EQ(pictures.status, 0) << pictures.output;
    for (const char* name : {"frame-000.png", "frame-030.png"}) {
        RgbImage image;
        std::string error;
        ASSERT_TRUE(readPng(dir.file(name), image, error)) << error;
        EXPECT_EQ(image.width, 160);
        EXPECT_EQ(image.height, 120);
    }
    EXPECT_NE(readFile(dir.file("frame-000.png")), readFile(dir.file("frame-030.png")));  // the body inflates

    const Finished animation =
        runWobble({"render", "--mesh", asset("balloon.mesh"), "--texture", asset("rw.ppm"), "--steps", "40", "--every",
                   "10", "--size", "160x120", "--gif", dir.file("a.gif"), "--mp4", dir.file("a.mp4")});
    ASSERT_EQ(animation.status, 0) << animation.output;
    EXPECT_EQ(readFile(dir.file("a.gif")).substr(0, 6), "GIF89a");
    EXPECT_EQ(readFile(dir.file("a.mp4")).substr(4, 4), "ftyp");
    const Finished frames = runToEnd({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                      "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", dir.file("a.mp4")});
    EXPECT_EQ(frames.output, "5\n");
}

// A recorded session (keys, grabs, holds, settings, drops, resets) drawn
// by `wobble render` ends in the state `wobble run` replays it to, bit for
// bit: render steps through the events in a loop of its own, between its
// pictures.
TEST(Render, AReplayedRecordEndsInTheStateOfWobbleRun) {
    unsetenv("DISPLAY");
    TempDir dir;
    const std::string record = std::string(WOBBLE_TOOL_FIXTURES) + "/session.events";
    const std::string events = readFile(record);
    for (const char* line : {" grab ", " hold ", " release\n", " set ", " drop ", " reset\n"})
        ASSERT_NE(events.find(line), std::string::npos) << "the record lacks the line" << line;
    const std::string end = events.substr(events.rfind('\n', events.size() - 2) + 1);
    ASSERT_EQ(end.substr(end.find(' ')), " end\n");
    const std::string steps = end.substr(0, end.find(' '));

    // run counts the steps from the end line; render is told them.
    const Finished run =
        runWobble({"run", "--mesh", asset("balloon.mesh"), "--events", record, "--state", dir.file("run.state")});
    ASSERT_EQ(run.status, 0) << run.output;
    const Finished render = runWobble({"render", "--mesh", asset("balloon.mesh"), "--texture", asset("rw.ppm"),
                                       "--events", record, "--steps", steps, "--size", "64x48", "--png",
                                       dir.file("last.png"), "--state", dir.file("render.state"), "--threads", "2"});
    ASSERT_EQ(render.status, 0) << render.output;
    const std::string replayed = readFile(dir.file("run.state"));
    ASSERT_EQ(replayed.rfind("scene ", 0), 0u) << replayed.substr(0, 200);
    EXPECT_TRUE(readFile(dir.file("render.state")) == replayed) << "render's state differs from run's";
    EXPECT_TRUE(fileExists(dir.file("last.png")));
}

// A session's record drawn as the user saw it: its camera lines put the
// camera where the user last looked from, panned as the user panned it (a
// record without them keeps the programs' camera), and its floor is the
// floor image found in the working folder, else beside the record, else the
// one the playground draws, never a white floor.
TEST(Render, ARecordIsDrawnWithItsCameraAndAFloorImage) {
    unsetenv("DISPLAY");
    TempDir dir;
    const std::string folder = dir.file("session");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(writeTextFile(folder + "/balloon.mesh", readFile(asset("balloon.mesh"))));
    // A grey floor image of the programs' size, to tell it from the shipped one.
    ASSERT_TRUE(writeTextFile(dir.file("grey.ppm"), "P6\n512 512\n255\n" + std::string(512 * 512 * 3, '\x80')));
    /// Draws step 20 of the record with `cameraLine` (or none); "" or the PNG's bytes.
    auto draw = [&](const std::string& name, const std::string& cameraLine, std::vector<std::string> more = {}) {
        const std::string events = folder + "/" + name + ".events";
        EXPECT_TRUE(writeTextFile(events, "0 variant jellona\n0 body balloon.mesh\n" + cameraLine + "30 end\n"));
        std::vector<std::string> args = {
            "render", "--events", events, "--at", "20", "--size", "160x120", "--png", dir.file(name + ".png")};
        args.insert(args.end(), more.begin(), more.end());
        const Finished f = runWobble(args, dir.path());  // no rw.ppm in the working folder
        EXPECT_EQ(f.status, 0) << f.output;
        return readFile(dir.file(name + ".png"));
    };
    const std::string shipped = draw("shipped", "", {"--texture", asset("rw.ppm")});
    ASSERT_FALSE(shipped.empty());
    struct Case {
        const char* what;
        std::string cameraLine;
        bool greyBeside;     ///< a grey rw.ppm beside the record
        std::string sameAs;  ///< the picture it must equal, "" for none
    };
    const std::string grey = draw("grey", "", {"--texture", dir.file("grey.ppm")});
    ASSERT_NE(grey, shipped);
    const std::vector<Case> cases = {
        {"no floor image anywhere: the playground's, the shipped one", "", false, shipped},
        {"the programs' camera, said in a line", "0 camera 300 200 0\n", false, shipped},
        {"a pan back to none", "0 pan 40 0 0\n10 pan 0 0 0\n", false, shipped},
        {"a floor image beside the record", "", true, grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.greyBeside) {
            ASSERT_TRUE(writeTextFile(folder + "/rw.ppm", readFile(dir.file("grey.ppm"))));
        }
        EXPECT_TRUE(draw("case", c.cameraLine) == c.sameAs);
        std::remove((folder + "/rw.ppm").c_str());
    }
    // Another camera, lower and to the side: another picture; the camera
    // keys of the record move on from it.
    const std::string turned = draw("turned", "0 camera 150 80 0.8\n");
    EXPECT_NE(turned, shipped);
    EXPECT_NE(draw("turned-on", "0 camera 150 80 0.8\n10 j\n"), turned);
    // Panned (right drag): the view moved sideways, the picture too.
    EXPECT_NE(draw("panned", "0 camera 150 80 0.8\n0 pan 40 0 0\n"), turned);
}

TEST(Render, RefusesWhatItCannotDo) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const std::string mesh = asset("balloon.mesh");
    for (const Case& c :
         {Case{{"--mesh", mesh, "--at", "0,5", "--png", dir.file("x.png")}, "--png needs %d"},
          Case{{"--mesh", mesh, "--png", dir.file("x%s.png")}, "--png may hold one %d"},
          Case{{"--mesh", mesh, "--at", "1,x"}, "--at: expected step numbers"},
          Case{{"--mesh", mesh, "--every", "5"}, "--every needs --steps"},
          Case{{"--mesh", mesh, "--gif", dir.file("a.gif")}, "at least two drawn steps"},
          Case{{"--mesh", dir.file("none.mesh")}, "wobble render: " + dir.file("none.mesh") + ": cannot be opened"}}) {
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Finished f = runWobble(args, dir.path());
        EXPECT_NE(f.status, 0) << f.output;
        EXPECT_NE(f.output.find(c.expected), std::string::npos) << f.output;
    }
    EXPECT_EQ(runToEnd({"sh", "-c", "ls " + dir.path() + " | wc -l"}).output, "0\n");
}

// The jellona window under a real X server, and the offscreen picture of
// the same step: the same pixels. The window runs freely, so its step is
// found by drawing step after step offscreen until one matches.
TEST(Render, MatchesTheJellonaWindowAtTheSameStep) {
    const std::string jellona = JELLONA_BINARY;
    if (jellona.empty() || access(jellona.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the jellona program is not built (app/jellona): nothing to compare with";
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (!haveProgram(tool)) GTEST_FAIL() << tool << " is installed by scripts/setup.sh";

    TempDir dir;
    for (const char* name : {"balloon.mesh", "rw.ppm"})
        std::ofstream(dir.file(name), std::ios::binary) << readFile(asset(name));

    // A private X server; it writes the display number it took.
    Background server;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen",  "0",
                              "1280x1024x24", "-nolisten",  "tcp", "-noreset", nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        server.start(pid);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not say which display it took";
    const std::string display = "DISPLAY=:" + number;

    Background program;
    program.start(startProgram({jellona}, {display}, dir.path(), dir.file("jellona.log")));
    ASSERT_TRUE(program.running());
    std::string window;
    ASSERT_TRUE(waitUntil([&] {
        const Finished found = runToEnd({"xdotool", "search", "--name", "Wobbleton"}, {display});
        window = found.output.substr(0, found.output.find('\n'));
        return !window.empty();
    })) << "no window: "
        << readFile(dir.file("jellona.log"));
    // Without a window manager the window sits one pixel off the screen.
    runToEnd({"xdotool", "windowmove", window, "0", "0"}, {display});
    ASSERT_TRUE(waitUntil([&] {
        const std::string info = runToEnd({"xwininfo", "-id", window}, {display}).output;
        return info.find("Absolute upper-left X:  0\n") != std::string::npos &&
               info.find("Absolute upper-left Y:  0\n") != std::string::npos;
    })) << "the window did not move";
    // Whole frames drawn where it is now: jellona sets its title every 20 frames.
    ASSERT_TRUE(waitForTitles(number, window, 2)) << "the window drew no frames";
    const Finished shot = runToEnd({"import", "-silent", "-window", window, dir.file("window.png")}, {display});
    program.stop();
    server.stop();
    ASSERT_EQ(shot.status, 0) << shot.output;

    RgbImage windowImage;
    std::string error;
    ASSERT_TRUE(readPng(dir.file("window.png"), windowImage, error)) << error;
    ASSERT_EQ(windowImage.width, 1024);
    ASSERT_EQ(windowImage.height, 768);

    unsetenv("DISPLAY");  // a new scene's ball starts where the program's does
    auto scene = quietScene(kJellonaVariant, dir.file("balloon.mesh"));
    auto renderer = SceneRenderer::create(1024, 768, true, dir.file("rw.ppm"), error);
    ASSERT_TRUE(renderer) << error;
    double best = 1.0;
    int bestStep = -1;
    for (int step = 0; step <= 5000 && best > 0.0; ++step) {
        const double share = differingShare(renderer->draw(*scene, displayOf(*scene), Camera{}), windowImage, 2);
        if (share < best) {
            best = share;
            bestStep = step;
        }
        // Past the best match by far: the window's step lies behind.
        if (bestStep >= 0 && best < 0.01 && step > bestStep + 50) break;
        scene->step();
    }
    RecordProperty("matching_step", bestStep);
    EXPECT_LT(best, 0.001) << "closest offscreen picture: step " << bestStep << ", " << best * 100
                           << "% of the pixels differ";
}
