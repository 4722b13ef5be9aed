// wobble mesh import: a model file of another program turned into a body's
// mesh file, the import's report line by line on standard output.

#include "tools/ImportCommand.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "io/Printable.h"
#include "model/MeshGenerator.h"
#include "model/OutputFiles.h"
#include "model/import/Import.h"
#include "tools/CommandLine.h"

namespace {

/// What the command line asks of an import.
struct ImportRequest {
    ImportOptions import;
    std::string output, material;
};

// Prepares the output before any import work, so a bad destination fails before the slow import
// starts. The model is written only after importModel returns a body. Every failure prints one
// faultLine on standard error and returns 1; success prints "wrote" and returns 0.
int importToFile(const ImportRequest& r) {
    std::string problem;
    if (!prepareOutput(r.output, problem)) {
        std::cerr << faultLine("wobble mesh import", problem) << "\n";
        return 1;
    }
    // Each report line is flushed as soon as it is printed, so the import's progress appears
    // during the long simulation even when standard output is a pipe.
    const auto say = [](const std::string& text) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    };
    const std::optional<BodyMesh> body = importModel(r.import, say, problem);
    if (!body) {
        // The output file has not been touched at this point, so the message can promise that
        // nothing was written.
        std::cerr << faultLine("wobble mesh import", problem) << "\nnothing was written\n";
        return 1;
    }
    if (!writeFileAtomically(r.output, writeMeshText(*body), problem)) {
        std::cerr << faultLine("wobble mesh import", problem) << "\n";
        return 1;
    }
    std::printf("wrote %s\n", r.output.c_str());
    return 0;
}

/// What `wobble mesh import --help` says above its options.
const char* const kImportAbout = R"(turn a closed model of another program into a body
Turns a closed model (OBJ, STL in ASCII or binary, PLY, OFF, and the other formats
Assimp reads) into a body for the programs: welded, checked, oriented outwards,
upright on the floor on a flat pinned base, remeshed to even springs, with a gas
value found by simulating. What it did is printed line by line.)";
/// What `wobble mesh import --help` says below its options.
const char* const kImportNotes = R"(Example:
  echo 'sphere(r = 10);' > ball.scad
  openscad -o ball.stl ball.scad
  wobble mesh import ball.stl -o ball.mesh)";

}  // namespace

void addImportCommand(CLI::App& mesh, int& status) {
    // The request lives on the heap and is shared with the callback, because the options keep
    // pointers into it and the callback runs after addImportCommand has returned.
    auto r = std::make_shared<ImportRequest>();
    // Points into the shared request, which stays alive because the callback below holds `r`.
    ImportOptions* o = &r->import;
    CLI::App* import = addCommand(mesh, "import", kImportAbout, kImportNotes);
    import->add_option("MODEL", o->input, "the model file")->required();
    addFileOption(*import, "-o,--output", r->output, "the body's mesh file to write")->required();
    import->add_option("--up", o->up, "the model's up axis: x, y, z, -x, -y or -z (default z for STL, else y)")
        ->option_text("AXIS")
        ->check(oneOf({"x", "y", "z", "-x", "-y", "-z", "+x", "+y", "+z"}, "axis", "x, y, z, -x, -y or -z"));
    import
        ->add_option("--height", o->height,
                     "height of the body in model units (default 3, as the balloon; a wide model is made smaller "
                     "so that it is at most 5 wide)")
        ->option_text("H")
        ->check(numberFrom(kImportLowestHeight, kImportHighestHeight, "a height"));
    import
        ->add_option("--edge", o->edge,
                     "spring length to remesh to, in model units (0.15 to 2; 0.4 is the balloon's), as --detail L "
                     "but held to lengths whose nodes the shipped material can carry; 0 keeps the model's own "
                     "triangles")
        ->option_text("L")
        ->check(numberFrom(0.0, 2.0, "a spring length"))
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // A second check after the range check, for the same text. It refuses lengths
                // above 0 and below kImportShortestEdge, so 0 and 0.4 pass and 0.1 is refused. An
                // empty return tells CLI11 that the value is accepted.
                const double edge = std::strtod(text.c_str(), nullptr);
    if (edge == 0 || edge >= kImportShortestEdge) return "";
    return "expected 0 or a length from 0.15 to 2 (shorter springs make the nodes too light), got '" + text + "'";
},
            ""));
import
    ->add_option("--detail", o->detail,
                 "how fine the body is: a node count (20 or more; default 1800) or a spring length (below 20, in "
                 "model units); finer keeps smaller features and steps slower")
    ->option_text("N|L")
    ->excludes("--edge")
    ->check(CLI::Validator(checkDetail, ""));
import
    ->add_option("--material", r->material,
                 "the body's material: 'shape' (the default: springs resting at their built length and bending "
                 "springs that keep the shape) or 'default' (the shipped bodies', pre-tensioned), then NAME=VALUE "
                 "overrides separated by commas, e.g. shape,bending=300,substeps=4 (names as in the mesh file's "
                 "material section)")
    ->option_text("MATERIAL")
    ->check(CLI::Validator(
        [](std::string& text) -> std::string {
            // Parses into a throwaway Material only to validate the text. The string readMaterial
            // returns becomes CLI11's error message, and an empty one accepts the value.
            Material m;
return readMaterial(text, m);
},
        ""));
import->add_option("--gas", o->gas, "use this gas value instead of searching for one (it is still tested)")
    ->option_text("G")
    ->check(numberFrom(1e-3, 1e5, "a gas value"));
import->add_flag("--largest-piece", o->largestPiece, "keep only the largest piece of a model made of several");
    import->callback([r, &status, import] {
        // Runs only after CLI11 has parsed and checked every option.
        ImportOptions& o = r->import;
    // --edge 0 keeps the model's own triangles.
    o.keepTriangles = o.detail.empty() && import->count("--edge") > 0 && o.edge == 0;
    // The validator has already accepted this text, so this second parse fills the real material
    // and its result is not checked.
    if (!r->material.empty()) readMaterial(r->material, o.material);
    // Refuses an output path that overlaps the model before anything is read or written.
    const std::string overlap = overlappingFiles({{"MODEL", o.input}}, {{"-o", r->output}});
    if (!overlap.empty()) throw UsageError(overlap);
    // `status` is set only here, when the command actually runs.
    status = importToFile(*r);
    });
    }
