#include "RunCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "MeshGenerator.h"
#include "RunSupport.h"
#include "TextureGenerator.h"
#include "io/MeshFile.h"
#include "sim/Scene.h"

namespace {

const char* const kRunUsage =
    "usage: wobble run [--variant jellona|mesh] [--mesh FILE] [--steps N] [--events FILE]\n"
    "                  [--state FILE] [--trace FILE] [--threads N]\n"
    "  --variant   the scene of jellona (default) or of jellona_mesh\n"
    "  --mesh      load FILE instead of the variant's own mesh file\n"
    "  --steps     number of time steps (default 0)\n"
    "  --events    lines 'STEP KEY': press KEY once STEP steps are done\n"
    "  --state     write the final state to FILE ('-' for standard output)\n"
    "  --trace     write one CSV row per step to FILE\n"
    "  --threads   step on N threads (default: every core, for bodies large enough to gain);\n"
    "              any count gives the same bits\n";

/// Opens FILE for writing, or standard output for "-".
std::FILE* openOutput(const std::string& fileName) {
    if (fileName == "-") return stdout;
    std::FILE* f = std::fopen(fileName.c_str(), "w");
    if (!f) std::cerr << "wobble run: cannot write " << fileName << ": " << std::strerror(errno) << "\n";
    return f;
}

void writeTraceRow(std::FILE* out, long long step, const Scene& scene) {
    double energy = 0.0;
    float lowest = 0.0f, highest = 0.0f;
    for (int i = 0; i < scene.nodeCount(); ++i) {
        const Node& n = scene.nodes()[i];
        energy += 0.5 * n.mass * n.velocity.lengthSquared();
        if (i == 0 || n.position.y < lowest) lowest = n.position.y;
        if (i == 0 || n.position.y > highest) highest = n.position.y;
    }
    const int balls = scene.variant.ballKind == BallKind::Heavy ? 1 : scene.ballCount();
    std::fprintf(out, "%lld,%.9g,%.9g,%d,%.9g,%.9g,%.9g\n", step, scene.pressure, scene.volume, balls, energy, lowest,
                 highest);
}

/// A progress bar on standard error, only when it is a terminal.
class Progress {
public:
    explicit Progress(long long total) : total_(total), shown_(total >= 2000 && isatty(STDERR_FILENO)) {}
    void update(long long done) {
        if (!shown_ || (done % 500 != 0 && done != total_)) return;
        const int width = 40;
        const int filled = static_cast<int>(width * done / total_);
        std::fprintf(stderr, "\r[%.*s%*s] %lld/%lld steps", filled, "########################################",
                     width - filled, "", done, total_);
        if (done == total_) std::fputc('\n', stderr);
    }

private:
    long long total_;
    bool shown_;
};

}  // namespace

int runCommand(int argc, char** argv) {
    const SceneVariant* variant = &kJellonaVariant;
    std::string meshFile, eventsFile, stateFile, traceFile;
    long long steps = 0;
    long long threads = 0;  // 0: every core, for bodies large enough to gain
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kRunUsage;
            return 0;
        }
        const bool takesValue = arg == "--variant" || arg == "--mesh" || arg == "--steps" || arg == "--events" ||
                                arg == "--state" || arg == "--trace" || arg == "--threads";
        if (!takesValue) {
            std::cerr << "wobble run: unknown argument '" << arg << "'\n" << kRunUsage;
            return 2;
        }
        if (i + 1 >= argc) {
            std::cerr << "wobble run: " << arg << " needs a value\n" << kRunUsage;
            return 2;
        }
        const char* value = argv[++i];
        if (arg == "--variant") {
            variant = findVariant(value);
            if (!variant) {
                std::cerr << "wobble run: unknown variant '" << value << "' (jellona or mesh)\n";
                return 2;
            }
        } else if (arg == "--mesh") {
            meshFile = value;
        } else if (arg == "--steps") {
            if (!parseCount(value, steps)) {
                std::cerr << "wobble run: --steps needs a non-negative whole number, not '" << value << "'\n";
                return 2;
            }
        } else if (arg == "--events") {
            eventsFile = value;
        } else if (arg == "--state") {
            stateFile = value;
        } else if (arg == "--threads") {
            if (!parseCount(value, threads) || threads < 1 || threads > 256) {
                std::cerr << "wobble run: --threads needs a whole number from 1 to 256, not '" << value << "'\n";
                return 2;
            }
        } else {
            traceFile = value;
        }
    }

    std::vector<KeyEvent> events;
    if (!eventsFile.empty() && !readEvents(eventsFile, events, "wobble run")) return 1;
    std::FILE* trace = nullptr;
    if (!traceFile.empty() && !(trace = openOutput(traceFile))) return 1;
    if (trace) std::fputs("step,pressure,volume,balls,kinetic_energy,lowest_node_y,highest_node_y\n", trace);

    // With the state or the trace on standard output, the loader's console
    // lines go to standard error, so what a script reads stays clean.
    std::ostream& console = stateFile == "-" || traceFile == "-" ? std::cerr : std::cout;
    MeshParse mesh = loadMeshFileReporting(meshFile.empty() ? variant->meshFile : meshFile, console, std::cerr);
    if (!mesh.body) {
        std::cerr << "wobble run: no body to run: the mesh file was not loaded (see above)\n";
        return 1;
    }
    Scene scene(*variant, std::move(*mesh.body));
    if (threads > 0)
        scene.setThreads(static_cast<int>(threads), 0);  // as asked, whatever the body's size
    else
        scene.setThreads(WorkerPool::hardwareThreads());
    std::size_t next = 0;
    auto applyEventsAt = [&](long long done) {
        while (next < events.size() && events[next].step <= done) applySceneKey(scene, events[next++].key);
    };
    Progress progress(steps);
    long long lostAt = -1;  // the step after which the state was no longer finite
    for (long long s = 0; s < steps && lostAt < 0; ++s) {
        applyEventsAt(s);
        scene.step();
        if (trace) writeTraceRow(trace, s + 1, scene);
        progress.update(s + 1);
        if (!scene.isFinite()) lostAt = s + 1;
    }
    if (lostAt < 0) {
        applyEventsAt(steps);
        while (next < events.size()) applySceneKey(scene, events[next++].key);  // events past the last step
    }

    bool ok = true;
    if (trace && trace != stdout) ok = std::fclose(trace) == 0 && ok;
    if (!stateFile.empty()) {
        std::FILE* state = openOutput(stateFile);
        if (!state) return 1;
        writeState(state, scene);
        ok = (state == stdout ? std::fflush(state) : std::fclose(state)) == 0 && ok;
    }
    if (!ok) {
        std::cerr << "wobble run: writing the output failed\n";
        return 1;
    }
    if (lostAt >= 0) {
        std::cerr << "the body became non-finite at step " << lostAt << "\n";
        return 1;
    }
    return 0;
}

int meshCommand(int argc, char** argv) {
    const char* usage =
        "usage: wobble mesh generate SHAPE [--level N] [--gas G] [--size S] [-o FILE]\n"
        "       wobble mesh shapes\n"
        "       wobble mesh import MODEL -o OUT.mesh [...]   (see wobble mesh import --help)\n"
        "       wobble mesh check FILE.mesh\n";
    if (argc >= 1 && std::strcmp(argv[0], "shapes") == 0) {
        for (const ShapeInfo& s : knownShapes())
            std::printf("%-8s level %2d  gas %.6g  %s\n", s.name, s.defaultLevel, double(s.gas), s.description);
        return 0;
    }
    if (argc < 2 || std::strcmp(argv[0], "generate") != 0) {
        std::cerr << usage;
        return 2;
    }
    const std::string shape = argv[1];
    const ShapeInfo* info = nullptr;
    for (const ShapeInfo& s : knownShapes())
        if (shape == s.name) info = &s;
    if (!info) {
        std::cerr << "wobble mesh: unknown shape '" << shape << "' (see 'wobble mesh shapes')\n";
        return 2;
    }
    long long level = info->defaultLevel;
    float gas = -1.0f;
    double size = 1.0;  // every length of the shape multiplied by this
    std::string output = "-";
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            std::cerr << "wobble mesh: " << arg << " needs a value\n" << usage;
            return 2;
        }
        const char* value = argv[++i];
        if (arg == "--level") {
            const long long maxLevel = shape == "balloon" ? 8 : 400;
            if (!parseCount(value, level) || level > maxLevel || (shape == "cushion" && level < 1)) {
                std::cerr << "wobble mesh: --level for " << shape << " must be a whole number up to " << maxLevel
                          << "\n";
                return 2;
            }
        } else if (arg == "--gas") {
            char* end = nullptr;
            gas = std::strtof(value, &end);
            if (*end || !(gas > 0.0f) || gas > 1e6f) {
                std::cerr << "wobble mesh: --gas needs a positive number, not '" << value << "'\n";
                return 2;
            }
        } else if (arg == "--size") {
            char* end = nullptr;
            size = std::strtod(value, &end);
            if (*end || !(size >= 0.01 && size <= 100.0)) {
                std::cerr << "wobble mesh: --size needs a scale factor from 0.01 to 100, not '" << value << "'\n";
                return 2;
            }
        } else if (arg == "-o" || arg == "--output") {
            output = value;
        } else {
            std::cerr << "wobble mesh: unknown argument '" << arg << "'\n" << usage;
            return 2;
        }
    }
    BodyMesh mesh;
    makeShape(shape, static_cast<int>(level), mesh, size);
    if (gas > 0.0f) mesh.gas = gas;
    const std::string text = writeMeshText(mesh);
    if (output == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Write beside the target and rename, so a failed write leaves no half file.
    const std::string temp = output + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0 ||
        std::rename(temp.c_str(), output.c_str()) != 0) {
        std::cerr << "wobble mesh: cannot write " << output << ": " << std::strerror(errno) << "\n";
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}

int textureCommand(int argc, char** argv) {
    std::string output = "-";
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "-o" || arg == "--output") && i + 1 < argc) {
            output = argv[++i];
        } else {
            std::cerr << "usage: wobble texture [-o FILE]\n";
            return 2;
        }
    }
    const std::string image = makeFloorTexture();
    std::FILE* f = output == "-" ? stdout : std::fopen(output.c_str(), "wb");
    if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size() ||
        (f == stdout ? std::fflush(f) : std::fclose(f)) != 0) {
        std::cerr << "wobble texture: cannot write " << output << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
