// Where an output goes decides how it is written: a device or a FIFO is
// written through and stays what it was (`--state /dev/null` must never
// replace the machine's /dev/null), a symbolic link keeps pointing at its
// target, which gets the file, and a file the run reads is never an output.
// Interrupted, a command leaves neither a part file nor a temporary folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/tools/ToolTestSupport.h"

namespace {

const std::string kBalloon = std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh";

std::vector<std::string> wobble(std::vector<std::string> args) {
    args.insert(args.begin(), WOBBLE_BINARY);
    return args;
}

/// A folder with a scene of one body, whose mesh file is `meshName`.
struct SceneFolder {
    TempDir dir;
    explicit SceneFolder(const std::string& meshName) {
        std::filesystem::copy_file(kBalloon, dir.file(meshName));
        std::ofstream(dir.file("world.toml")) << "[[body]]\nmesh = \"" << meshName << "\"\n";
    }
};

/// A command that writes one output, `name` in `folder` (for sweep, the
/// name is that of its CSV table), and the mesh its scene names.
struct Command {
    const char* what;
    const char* output;  ///< the file name of the output
    const char* mesh;    ///< the scene's mesh file: named like the output where it must be one
    std::function<std::vector<std::string>(const SceneFolder& scene, const std::string& output)> args;
    const char* starts;  ///< what the output's bytes start with
};

const Command kCommands[] = {
    {"run --state", "state.txt", "body.mesh",
     [](const SceneFolder& s, const std::string& out) {
         return std::vector<std::string>{"run", "--scene", s.dir.file("world.toml"), "--steps", "2", "--state", out};
     },
     "scene "},
    {"run --trace", "trace.csv", "body.mesh",
     [](const SceneFolder& s, const std::string& out) {
         return std::vector<std::string>{"run", "--scene", s.dir.file("world.toml"), "--steps", "2", "--trace", out};
     },
     "step,"},
    {"sweep -o", "map.csv", "body.mesh",
     [](const SceneFolder& s, const std::string& out) {
         return std::vector<std::string>{"sweep", s.dir.file("world.toml"),     "--x",     "time-step=0.01:0.02:2",
                                         "--y",   "stiffness-scale=1:2:2",      "--steps", "3",
                                         "-o",    out.substr(0, out.size() - 4)};
     },
     "time-step,"},
    {"render --png", "shot.png", "body.mesh",
     [](const SceneFolder& s, const std::string& out) {
         return std::vector<std::string>{"render", "--scene", s.dir.file("world.toml"), "--at", "1", "--size", "64x48",
                                         "--png",  out};
     },
     "\x89PNG"},
};

/// Reads a FIFO to its end on a thread of its own, as a shell's `cat` would.
class FifoReader {
public:
    explicit FifoReader(const std::string& path)
        : thread_([this, path] {
              std::ifstream in(path, std::ios::binary);
              std::ostringstream all;
              all << in.rdbuf();
              text_ = all.str();
          }) {}
    /// Everything written, once the writer has closed the FIFO.
    std::string text() {
        if (thread_.joinable()) thread_.join();
        return text_;
    }
    ~FifoReader() { text(); }

private:
    std::string text_;
    std::thread thread_;
};

struct stat statOf(const std::string& path, bool followLinks = false) {
    struct stat info {};
    if ((followLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) ADD_FAILURE() << path;
    return info;
}

TEST(OutputFiles, ADeviceIsWrittenThroughAndStaysADevice) {
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.what);
        SceneFolder scene(c.mesh);
        const std::string out = scene.dir.file(c.output);
        // The null device, as /dev/null is: our own node, not the machine's.
        ASSERT_EQ(mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
        const Streams s = runApart(wobble(c.args(scene, out)));
        EXPECT_EQ(s.status, 0) << s.err;
        const struct stat after = statOf(out);
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        EXPECT_EQ(after.st_rdev, makedev(1, 3));
        EXPECT_FALSE(fileExists(out + ".part"));
    }
}

TEST(OutputFiles, AFifoIsWrittenThroughToItsReader) {
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.what);
        SceneFolder scene(c.mesh);
        const std::string out = scene.dir.file(c.output);
        ASSERT_EQ(mkfifo(out.c_str(), 0644), 0);
        FifoReader reader(out);
        const Streams s = runApart(wobble(c.args(scene, out)));
        EXPECT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(reader.text().rfind(c.starts, 0), 0u);
        EXPECT_TRUE(S_ISFIFO(statOf(out).st_mode));
    }
}

TEST(OutputFiles, ALinkKeepsPointingAtItsTargetWhichGetsTheFile) {
    for (const Command& c : kCommands) {
        for (const bool targetExists : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (targetExists ? ", to an old file" : ", to a new name"));
            SceneFolder scene(c.mesh);
            const std::string out = scene.dir.file(c.output);
            // The target elsewhere: its part file goes beside it, not beside the link.
            ASSERT_EQ(mkdir(scene.dir.file("elsewhere").c_str(), 0755), 0);
            const std::string target = scene.dir.file("elsewhere/" + std::string(c.output));
            if (targetExists) std::ofstream(target) << "old\n";
            ASSERT_EQ(symlink(("elsewhere/" + std::string(c.output)).c_str(), out.c_str()), 0);
            const Streams s = runApart(wobble(c.args(scene, out)));
            EXPECT_EQ(s.status, 0) << s.err;
            EXPECT_TRUE(S_ISLNK(statOf(out).st_mode));
            EXPECT_TRUE(S_ISREG(statOf(target).st_mode));
            EXPECT_EQ(readFile(target).rfind(c.starts, 0), 0u);
            EXPECT_FALSE(fileExists(out + ".part"));
            EXPECT_FALSE(fileExists(target + ".part"));
        }
    }
}

// The scene's mesh is read only once the scene is: the output is checked
// against every file the run has read, before a step is taken.
TEST(OutputFiles, AFileTheRunReadsIsNoOutput) {
    for (const Command& c : kCommands) {
        for (const bool throughLink : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (throughLink ? ", through a link" : ""));
            SceneFolder scene(c.output);  // the scene's mesh is the output's name
            const std::string mesh = scene.dir.file(c.output);
            const std::string out = throughLink ? scene.dir.file("link-" + std::string(c.output)) : mesh;
            if (throughLink) {
                ASSERT_EQ(symlink(c.output, out.c_str()), 0);
            }
            const std::string before = readFile(mesh);
            const Streams s = runApart(wobble(c.args(scene, out)));
            EXPECT_EQ(s.status, 2);
            EXPECT_NE(s.err.find(" would overwrite the input " + mesh + "\n"), std::string::npos) << s.err;
            EXPECT_EQ(std::count(s.err.begin(), s.err.end(), '\n'), 1) << s.err;
            EXPECT_EQ(readFile(mesh), before);
        }
    }
}

/// The names in `folder`.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

/// Waits until `ready` holds (the state the test checks, not a time) or
/// program `pid` has ended; whether it holds.
bool waitUntil(pid_t pid, const std::function<bool()>& ready) {
    while (!ready()) {
        siginfo_t ended{};
        if (waitid(P_PID, pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid) return ready();
        usleep(10000);
    }
    return true;
}

// Each command is stopped while its output is half written or its
// temporary folder is in use; afterwards neither is left.
TEST(OutputFiles, AnInterruptedCommandLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(const std::string& dir)> args;
        std::function<bool(const std::string& dir, const std::string& tmp)> busy;
    } cases[] = {
        {"run --trace",
         [](const std::string& d) {
             return std::vector<std::string>{"run",        "--mesh",  kBalloon,        "--steps",
                                             "1000000000", "--trace", d + "/trace.csv"};
         },
         [](const std::string& d, const std::string&) { return fileExists(d + "/trace.csv.part"); }},
        {"sweep",
         [](const std::string& d) {
             return std::vector<std::string>{
                 "sweep",     kBalloon, "--x",     "time-step=0.01:0.02:2", "--y", "stiffness-scale=1:2:2", "--steps",
                 "100000000", "-o",     d + "/map"};
         },
         [](const std::string&, const std::string& tmp) { return !namesIn(tmp).empty(); }},
    };
    for (const Case& c : cases) {
        for (const int sig : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(sig));
            TempDir dir;
            const std::string tmp = dir.file("tmp");
            ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
            const std::string out = dir.file("out");
            ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
            const pid_t pid = startProgram(wobble(c.args(out)), {"TMPDIR=" + tmp}, "", dir.file("log"));
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(waitUntil(pid, [&] { return c.busy(out, tmp); })) << readFile(dir.file("log"));
            kill(pid, sig);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << readFile(dir.file("log"));
            EXPECT_TRUE(namesIn(out).empty()) << namesIn(out)[0];
            EXPECT_TRUE(namesIn(tmp).empty()) << namesIn(tmp)[0];
        }
    }
}

}  // namespace
