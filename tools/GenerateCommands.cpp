// The generators' commands: the shipped bodies and the floor image.

#include "tools/GenerateCommands.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "io/Printable.h"
#include "model/MeshGenerator.h"
#include "model/OutputFiles.h"
#include "model/TextureGenerator.h"
#include "model/import/Import.h"
#include "tools/CommandLine.h"

namespace {

/// Finest subdivision of each shape: a balloon of level 8 has 655,362
/// nodes, a cushion of level 400 has 960,002, far beyond what the programs
/// draw at speed.
constexpr long long kMaxBalloonLevel = 8;
constexpr long long kMaxCushionLevel = 400;
/// Every length of a shape may be scaled by this much either way.
constexpr double kSmallestSize = 0.01, kLargestSize = 100.0;
/// Gas values beyond this blow any generated body up at once.
constexpr double kLargestGas = 1e6;

struct GenerateOptions {
    std::string shape, output = "-";
    long long level = -1;  ///< -1: the shape's default
    double gas = -1.0, size = 1.0;
    std::string material;  ///< as --material takes it; empty: the shipped bodies'
};

/// Whether `output` can be written, checked before the work; if not, says
/// why in one line.
bool outputReady(const std::string& command, const std::string& output) {
    std::string problem;
    if (prepareOutput(output, problem)) return true;
    std::cerr << faultLine(command, problem) << "\n";
    return false;
}

/// Writes `bytes` to `output` ("-": standard output); 0 or 1 after one line.
int writeOutput(const std::string& command, const std::string& output, const std::string& bytes) {
    std::string error;
    if (output == "-") {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        if (std::fflush(stdout) == 0) return 0;
        error = "cannot write standard output";
    } else if (writeFileAtomically(output, bytes, error)) {
        return 0;
    }
    std::cerr << faultLine(command, error) << "\n";
    return 1;
}

int generateShape(const GenerateOptions& o) {
    const ShapeInfo* info = nullptr;
    for (const ShapeInfo& s : knownShapes())
        if (o.shape == s.name) info = &s;
    BodyMesh mesh;
    makeShape(o.shape, static_cast<int>(o.level >= 0 ? o.level : info->defaultLevel), mesh, o.size);
    if (o.gas > 0) mesh.gas = static_cast<float>(o.gas);
    if (!o.material.empty()) readMaterial(o.material, mesh.material);
    return writeOutput("wobble mesh generate", o.output, writeMeshText(mesh));
}

/// The shape's own bounds of --level, checked once the shape is known.
void checkLevel(const GenerateOptions& o) {
    const bool balloon = o.shape == "balloon";
    const long long lo = balloon ? 0 : 1, hi = balloon ? kMaxBalloonLevel : kMaxCushionLevel;
    if (o.level >= 0 && (o.level < lo || o.level > hi))
        throw UsageError("--level: expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         " for the " + o.shape + ", got '" + std::to_string(o.level) + "'");
}

/// What `wobble mesh shapes --help` says above its options.
const char* const kShapesAbout = R"(list the shapes the generator knows, with their levels and gas)";
/// What `wobble mesh shapes --help` says below its options.
const char* const kShapesNotes = R"(Example:
  wobble mesh shapes)";

void addShapesCommand(CLI::App& mesh, int& status) {
    CLI::App* shapes = addCommand(mesh, "shapes", kShapesAbout, kShapesNotes);
    shapes->callback([&status] {
        for (const ShapeInfo& s : knownShapes())
            std::printf("%-8s level %2d  gas %.6g  %s\n", s.name, s.defaultLevel, double(s.gas), s.description);
        status = std::fflush(stdout) == 0 ? 0 : 1;
    });
}

}  // namespace

/// What `wobble mesh generate --help` says above its options.
const char* const kGenerateAbout = R"(build a body of the generator's shapes (the shipped balloon and cushion)
Builds SHAPE and writes its mesh file (to standard output without -o).)";
/// What `wobble mesh generate --help` says below its options.
const char* const kGenerateNotes = R"(Example:
  wobble mesh generate cushion -o meshes/mesh6.txt
  wobble mesh generate balloon --level 3 --size 2 --gas 10 -o big.mesh
  wobble mesh generate balloon --material default,burst-strain=0.2 -o weather.mesh)";

void addGenerateCommands(CLI::App& mesh, int& status) {
    auto o = std::make_shared<GenerateOptions>();
    std::vector<std::string> names;
    for (const ShapeInfo& s : knownShapes()) names.push_back(s.name);
    CLI::App* generate = addCommand(mesh, "generate", kGenerateAbout, kGenerateNotes);
    generate->add_option("SHAPE", o->shape, "balloon or cushion (see 'wobble mesh shapes')")
        ->required()
        ->check(oneOf(names, "shape", "see 'wobble mesh shapes'"));
    generate
        ->add_option("--level", o->level,
                     "how fine the mesh is: the balloon has 10*4^N+2 nodes (N from 0 to 8, default 2: 162 nodes), "
                     "the cushion 6*N^2+2 (N from 1 to 400, default 12: 866 nodes)")
        ->option_text("N")
        ->check(wholeNumber(0, kMaxCushionLevel));
    generate->add_option("--gas", o->gas, "the gas value to write (default: the shape's own, 8)")
        ->option_text("G")
        ->check(numberFrom(1e-6, kLargestGas, "a gas value"));
    generate
        ->add_option("--size", o->size,
                     "every length times S, from 0.01 to 100 (default 1: the balloon 3 wide and 3.2 tall, the "
                     "cushion 4 wide and 2.3 tall, in model units; --size 2 makes the balloon 6 wide)")
        ->option_text("S")
        ->check(numberFrom(kSmallestSize, kLargestSize, "a scale factor"));
    generate
        ->add_option("--material", o->material,
                     "the body's material, as 'wobble mesh import --material' takes it: 'default' (the shipped "
                     "bodies', the default) or 'shape', then NAME=VALUE overrides separated by commas, e.g. "
                     "default,burst-strain=0.2 (names as in the mesh file's material section)")
        ->option_text("MATERIAL")
        ->check(CLI::Validator(
            [](std::string& text) {
                Material m;
                return readMaterial(text, m);
            },
            ""));
    addFileOption(*generate, "-o,--output", o->output, "the mesh file to write ('-' or none: standard output)");
    generate->callback([o, &status] {
        checkLevel(*o);
        status = outputReady("wobble mesh generate", o->output) ? generateShape(*o) : 1;
    });
    addShapesCommand(mesh, status);
}

/// What `wobble texture --help` says above its options.
const char* const kTextureAbout = R"(generate the floor image
Writes jellona's floor image: 512 x 512 sandstone tiles as a binary PPM (768 KB).)";
/// What `wobble texture --help` says below its options.
const char* const kTextureNotes = R"(Example:
  wobble texture -o rw.ppm)";

void addTextureCommand(CLI::App& app, int& status) {
    auto output = std::make_shared<std::string>("-");
    CLI::App* texture = addCommand(app, "texture", kTextureAbout, kTextureNotes);
    addFileOption(*texture, "-o,--output", *output, "the image file to write ('-': standard output, not a terminal)");
    texture->callback([output, &status] {
        if (*output == "-" && isatty(STDOUT_FILENO))
            throw UsageError("the floor image is binary: give -o FILE, or send standard output to a file or a pipe");
        status =
            outputReady("wobble texture", *output) ? writeOutput("wobble texture", *output, makeFloorTexture()) : 1;
    });
}
