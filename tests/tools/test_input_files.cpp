// Every reader takes only regular files of a sane size: a folder, a FIFO, a
// device or a socket where a file is expected, or a file past the reader's
// limit, is refused in one line that names it, before anything is read. A
// FIFO without a writer must not block (this test would hang if it did).

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

#include "io/Events.h"
#include "io/FloorImage.h"
#include "io/InputFile.h"
#include "io/MeshFile.h"
#include "io/SceneFile.h"
#include "playground/Script.h"
#include "tests/tools/ToolTestSupport.h"

namespace {

/// A kind of file that no reader should take, made at `path` in a test's
/// own folder; `limit` is the reader's size limit (for the oversized file).
struct Hostile {
    const char* kind;
    std::function<bool(const std::string& path, long long limit)> make;
};

bool makeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // The socket's node stays after its descriptor is closed.
    const bool made = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return made;
}

const Hostile kHostile[] = {
    {"a folder", [](const std::string& p, long long) { return mkdir(p.c_str(), 0755) == 0; }},
    {"a FIFO", [](const std::string& p, long long) { return mkfifo(p.c_str(), 0644) == 0; }},
    // An endless source of zeros, like /dev/zero, but our own node.
    {"a device", [](const std::string& p, long long) { return mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0; }},
    {"a socket", [](const std::string& p, long long) { return makeSocket(p); }},
    // Sparse: one byte past the limit costs no disk.
    {"a file past the limit",
     [](const std::string& p, long long limit) {
         const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
         const bool made = fd >= 0 && ftruncate(fd, limit + 1) == 0;
         if (fd >= 0) close(fd);
         return made;
     }},
};

/// A reader as its callers use it: false and the message when it refuses.
struct Reader {
    const char* name;
    const char* fileName;  ///< the name the hostile file gets (some readers go by the extension)
    long long limit;
    std::function<bool(const std::string& path, std::string& message)> read;
};

const Reader kReaders[] = {
    {"mesh", "body.mesh", kMeshFileLimit,
     [](const std::string& p, std::string& m) {
         const MeshFileText file = readMeshFile(p);
         m = file.error;
         return file.status == MeshFileText::Status::Ok;
     }},
    {"mesh, reporting", "body.mesh", kMeshFileLimit,
     [](const std::string& p, std::string& m) {
         std::ostringstream out, err;
         const MeshParse mesh = loadMeshFileReporting(p, out, err);
         m = mesh.error;
         return mesh.body.has_value();
     }},
    {"scene", "world.toml", kSceneFileLimit,
     [](const std::string& p, std::string& m) {
         ScenePlan plan;
         return readSceneFile(p, plan, m);
     }},
    {"events", "keys.events", kEventsFileLimit,
     [](const std::string& p, std::string& m) {
         std::vector<SceneEvent> events;
         return readEventsFile(p, events, m);
     }},
    // A record's lines name files beside it; each is read as its own kind.
    {"a record's body line", "body.mesh", kMeshFileLimit,
     [](const std::string& p, std::string& m) {
         const std::string record = p.substr(0, p.rfind('/')) + "/session.events";
         std::ofstream(record) << "0 body body.mesh\n";
         std::vector<SceneEvent> events;
         return playground::readEvents(record, events, m);
     }},
    {"a record's scene line", "world.toml", kSceneFileLimit,
     [](const std::string& p, std::string& m) {
         const std::string record = p.substr(0, p.rfind('/')) + "/session.events";
         std::ofstream(record) << "0 scene world.toml\n";
         std::vector<SceneEvent> events;
         return playground::readEvents(record, events, m);
     }},
    // The floor image says what it always said; it names no file.
    {"floor image", "rw.ppm", kFloorImageLimit,
     [](const std::string& p, std::string& m) {
         std::vector<unsigned char> image(kFloorImageBytes);
         std::ostringstream out;
         const bool read = readFloorImage(p.c_str(), image.data(), out) == FloorImageStatus::Ok;
         m = out.str();
         if (!m.empty() && m.back() == '\n') m.pop_back();
         return read;
     }},
    {"a command's input check", "keys.events", kEventsFileLimit,
     [](const std::string& p, std::string& m) {
         m = unreadableInput("--events", p, kEventsFileLimit);
         return m.empty();
     }},
};

TEST(InputFiles, EveryReaderRefusesWhatIsNotARegularFileOfASaneSize) {
    for (const Reader& reader : kReaders) {
        for (const Hostile& hostile : kHostile) {
            SCOPED_TRACE(std::string(reader.name) + " given " + hostile.kind);
            TempDir dir;
            const std::string path = dir.file(reader.fileName);
            ASSERT_TRUE(hostile.make(path, reader.limit)) << std::strerror(errno);
            std::string message;
            EXPECT_FALSE(reader.read(path, message));
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            if (std::string(reader.name) == "floor image")
                EXPECT_EQ(message, "ERROR: gfxu_read_texmap: bad fileopen");
            else
                EXPECT_NE(message.find(reader.fileName), std::string::npos) << message;
        }
    }
}

TEST(InputFiles, TheRefusalSaysWhatTheFileIs) {
    TempDir dir;
    struct Case {
        const char* kind;
        long long limit;
        const char* says;
    } cases[] = {
        {"a folder", kMeshFileLimit, ": cannot be opened: it is a folder, not a file"},
        {"a FIFO", kMeshFileLimit, ": cannot be opened: it is a FIFO, not a file"},
        {"a device", kMeshFileLimit, ": cannot be opened: it is a device, not a file"},
        {"a socket", kMeshFileLimit, ": cannot be opened: it is a socket, not a file"},
        {"a file past the limit", kSceneFileLimit, ": file is larger than 16 MiB"},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const Hostile& hostile : kHostile) {
            if (std::string(hostile.kind) != c.kind) continue;
            const std::string path = dir.file("input-" + std::to_string(n++));
            ASSERT_TRUE(hostile.make(path, c.limit)) << c.kind;
            std::string text, error;
            EXPECT_NE(readInputFile(path, c.limit, text, error), InputStatus::Ok) << c.kind;
            EXPECT_EQ(error, path + c.says);
            EXPECT_TRUE(text.empty());
        }
    }
}

TEST(InputFiles, ARegularFileUpToTheLimitIsReadWhole) {
    TempDir dir;
    const std::string path = dir.file("exact.txt");
    std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
    std::string text, error;
    EXPECT_EQ(readInputFile(path, 4096, text, error), InputStatus::Ok) << error;
    EXPECT_EQ(text, std::string(4096, 'x'));
    EXPECT_EQ(readInputFile(path, 4095, text, error), InputStatus::TooLarge);
    EXPECT_EQ(error, path + ": file is larger than 4095 bytes");
    // A link to a regular file is that file.
    ASSERT_EQ(symlink(path.c_str(), dir.file("link.txt").c_str()), 0);
    EXPECT_EQ(readInputFile(dir.file("link.txt"), 4096, text, error), InputStatus::Ok) << error;
    EXPECT_EQ(text.size(), 4096u);
}

/// The commands meet the same files through their own options, and each
/// says so in one line with its prefix and exits with status 1.
TEST(InputFiles, EveryCommandRefusesThemInOneLine) {
    const std::string balloon = std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh";
    struct Command {
        const char* fileName;
        long long limit;
        std::function<std::vector<std::string>(const std::string& path)> args;
        const char* prefix;
    };
    const Command commands[] = {
        {"body.mesh", kMeshFileLimit,
         [](const std::string& p) {
             return std::vector<std::string>{"run", "--mesh", p};
         },
         "wobble run: "},
        {"world.toml", kSceneFileLimit,
         [](const std::string& p) {
             return std::vector<std::string>{"run", "--scene", p};
         },
         "wobble run: "},
        {"keys.events", kEventsFileLimit,
         [&](const std::string& p) {
             return std::vector<std::string>{"run", "--mesh", balloon, "--events", p};
         },
         "wobble run: "},
        {"trace.csv", kTraceFileLimit,
         [](const std::string& p) {
             return std::vector<std::string>{"plot", p, "-o", p + ".png"};
         },
         "wobble plot: "},
        {"body.mesh", kMeshFileLimit,
         [](const std::string& p) {
             return std::vector<std::string>{"sweep",      p,         "--x", "gas=1:2:2", "--y",
                                             "drag=0:1:2", "--steps", "1",   "-o",        p + "-sweep"};
         },
         "wobble sweep: "},
        {"keys.events", kEventsFileLimit,
         [&](const std::string& p) {
             return std::vector<std::string>{"render", "--mesh", balloon, "--events", p, "--png", p + "-%d.png"};
         },
         "wobble render: "},
    };
    for (const Command& command : commands) {
        for (const Hostile& hostile : kHostile) {
            TempDir dir;
            const std::string path = dir.file(command.fileName);
            ASSERT_TRUE(hostile.make(path, command.limit)) << hostile.kind;
            const std::vector<std::string> args = command.args(path);
            SCOPED_TRACE(args[0] + " given " + hostile.kind);
            std::vector<std::string> argv = {WOBBLE_BINARY};
            argv.insert(argv.end(), args.begin(), args.end());
            const Streams s = runApart(argv);
            EXPECT_NE(s.status, 0) << s.err;
            EXPECT_EQ(std::count(s.err.begin(), s.err.end(), '\n'), 1) << s.err;
            EXPECT_EQ(s.err.find(command.prefix), 0u) << s.err;
            EXPECT_NE(s.err.find(path), std::string::npos) << s.err;
        }
    }
}

}  // namespace
