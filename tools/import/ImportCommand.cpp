// wobble mesh import: from a model file of another program to a body the
// simulation can run, stage by stage: read and weld, close and orient,
// stand upright, remesh, flatten the pinned base, find the gas, write.

#include "import/ImportCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "CommandLine.h"
#include "OutputFiles.h"
#include "import/ClosedSurface.h"
#include "import/GasSearch.h"
#include "import/ModelReader.h"
#include "import/PinnedBase.h"
#include "import/Remesh.h"
#include "import/Upright.h"
#include "io/MeshParser.h"

namespace {

/// The balloon's height: bodies of that size are framed well by the view.
constexpr double kDefaultHeight = 3.0;
/// A wide model is made smaller so that it stays within the floor's view.
constexpr double kMaxWidth = 5.0;
/// The balloon's spring length.
constexpr double kDefaultEdge = 0.4;
/// Shorter springs make nodes too light for ball contacts, however the gas is chosen.
constexpr double kMinEdge = 0.15;
/// A base of fewer pinned nodes than this lets the body tip over.
constexpr int kSteadyBase = 3;
/// The nodes a body gets by default: enough for ears, a waist or fingers
/// of a body 3 units tall to keep their outline (see docs/wobble.md).
constexpr int kDefaultNodes = 1800;
/// A --detail of this or more is a node count, below it a spring length.
constexpr double kLeastNodeCount = 20;
/// Remeshing to springs of length L gives about area / (kAreaPerNode L^2)
/// nodes: two nearly equilateral triangles per node, measured on the capsule
/// and the balloon (the equilateral value is 0.866).
constexpr double kAreaPerNode = 0.89;

/// The material an import gives a body unless told otherwise: springs that
/// rest at their built length, so no tension rounds the body off, bending
/// springs across the edges that keep it from folding, and more drag, so a
/// rain of balls does not knock a body on a narrow base over (measured in
/// docs/wobble.md); the substeps follow from the body.
Material shapeMaterial() {
    Material m;
    m.restLengthFactor = 1.0f;
    m.bending = 300.0f;
    m.drag = 0.3f;
    return m;
}

struct ImportOptions {
    std::string input, output, up, detail, material;
    bool edgeGiven = false;
    double height = kDefaultHeight, edge = 0, gas = 0;
    bool largestPiece = false;
    Material chosen = shapeMaterial();  ///< from --material
};

/// Reads --material: a list of a named material ("shape", the import's own,
/// or "default", the shipped bodies') and NAME=VALUE overrides, separated by
/// commas; "" when it reads, else the problem.
std::string readMaterial(const std::string& text, Material& m) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) {
            if (item == "shape")
                m = shapeMaterial();
            else if (item == "default")
                m = Material();
            else
                return "unknown material '" + item + "' (shape or default)";
            continue;
        }
        char* after = nullptr;
        const std::string number = item.substr(eq + 1);
        const double value = std::strtod(number.c_str(), &after);
        if (number.empty() || *after != '\0') return "not a number in '" + item + "'";
        const std::string problem = setMaterialValue(m, item.substr(0, eq), value);
        if (!problem.empty()) return problem;
    }
    return "";
}

/// The area of the surface.
double surfaceArea(const TriangleSoup& soup) {
    double area = 0;
    for (const auto& f : soup.faces)
        area += norm(cross(sub(soup.points[f[1]], soup.points[f[0]]), sub(soup.points[f[2]], soup.points[f[0]]))) / 2;
    return area;
}

/// The spring length to remesh to: --edge, else --detail (a length, or a
/// node count turned into a length by the surface's area), else the
/// default: the balloon's length for the default material, else the length
/// that gives the default node count.
double springLength(const ImportOptions& o, const TriangleSoup& placed) {
    if (o.edge > 0) return o.edge;
    double detail = o.detail.empty() ? 0 : std::strtod(o.detail.c_str(), nullptr);
    if (o.detail.empty()) detail = o.chosen == Material() ? kDefaultEdge : kDefaultNodes;
    if (detail < kLeastNodeCount) return detail;
    return std::sqrt(surfaceArea(placed) / (kAreaPerNode * detail));
}

/// The axis and sign of --up; without it z for STL files (whose programs
/// mostly have z up), y for the others.
void upAxis(const ImportOptions& o, int& axis, int& sign) {
    std::string name = o.up;
    if (name.empty()) {
        std::string lower = o.input;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        name = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".stl") == 0 ? "z" : "y";
    }
    sign = name[0] == '-' ? -1 : 1;
    axis = name.back() - 'x';
}

/// Reads, welds and checks the model; prints what it found.
bool readSurface(const ImportOptions& o, TriangleSoup& soup, std::string& problem) {
    if (!readModelFile(o.input, soup, problem)) return false;
    const std::size_t readTriangles = soup.faces.size();
    const WeldResult weld = weldModel(soup);
    std::printf("read %s: %zu triangles; %zu points after welding", o.input.c_str(), readTriangles, soup.points.size());
    if (weld.droppedDegenerate || weld.droppedDuplicates)
        std::printf(" (%d triangles without area and %d repeated ones dropped)", weld.droppedDegenerate,
                    weld.droppedDuplicates);
    std::printf("\n");
    const BodyCheck check = makeClosedBody(soup, o.largestPiece);
    problem = o.input + ": " + check.problem;
    if (!check.ok) return false;
    std::printf("closed and manifold%s; %d triangles turned to agree with their neighbours%s\n",
                check.droppedPieces ? (", largest of " + std::to_string(check.pieces) + " pieces kept").c_str() : "",
                check.turnedToAgree, check.turnedInsideOut ? ", then all turned to face outwards" : "");
    return true;
}

/// Stands the surface upright, remeshes it and flattens its base.
bool shapeBody(const ImportOptions& o, TriangleSoup& soup, std::string& problem) {
    int axis = 1, sign = 1;
    upAxis(o, axis, sign);
    turnUpright(soup, axis, sign);
    const Placement placed = placeOnFloor(soup, o.height, kMaxWidth);
    std::printf("upright with %s%c up, scaled by %.4g: %.3g tall, %.3g wide, %.3g deep\n", sign < 0 ? "-" : "+",
                "xyz"[axis], placed.scale, placed.box.size(1), placed.box.size(0), placed.box.size(2));
    const bool keepTriangles = o.detail.empty() && o.edgeGiven && o.edge == 0;
    if (!keepTriangles) {
        const double edge = springLength(o, soup);
        remeshSurface(soup, edge);
        const BodyCheck again = makeClosedBody(soup, false);
        problem = o.input + ": remeshing broke the surface: " + again.problem;
        if (!again.ok) return false;
        std::printf("remeshed to springs about %.3g long: %zu nodes, %zu triangles\n", edge, soup.points.size(),
                    soup.faces.size());
    }
    const BaseInfo base = flattenBase(soup);
    std::printf("base: %d pinned nodes, %.3g wide and %.3g deep (flattened up to height %.3g)\n", base.pinnedNodes,
                base.width, base.depth, base.cutHeight);
    if (base.pinnedNodes < kSteadyBase)
        std::printf("note: the body stands on %d pinned node%s and may tip over; another --up may suit it better\n",
                    base.pinnedNodes, base.pinnedNodes == 1 ? "" : "s");
    return true;
}

/// Finds (or tests) the gas value of the body.
bool fillWithGas(const ImportOptions& o, BodyMesh& body, std::string& problem) {
    const GasChoice gas = chooseGas(body, static_cast<float>(o.gas));
    problem = o.input + ": " + gas.problem;
    if (!gas.ok) return false;
    body.gas = gas.gas;
    std::printf(
        "gas %.6g%s: the body settles at volume %.4g (built %.4g) and stays finite with %d balls landing on it\n",
        static_cast<double>(gas.gas), o.gas > 0 ? " (given)" : " (found by simulating)", gas.settledVolume,
        gas.builtVolume, kBallTestBalls);
    if (gas.shapeMeasured)
        std::printf(
            "shape kept (outline overlap with the body as built, front and side): %.3f and %.3f with the first "
            "ball after %d steps, %.3f and %.3f after %d balls\n",
            gas.firstBall.front, gas.firstBall.side, kShapeSteps, gas.afterBalls.front, gas.afterBalls.side,
            kBallTestBalls);
    return true;
}

int importModel(const ImportOptions& o) {
    std::string problem;
    if (!prepareOutput(o.output, problem)) {
        std::cerr << "wobble mesh import: " << problem << "\n";
        return 1;
    }
    TriangleSoup soup;
    BodyMesh body;
    bool made = readSurface(o, soup, problem) && shapeBody(o, soup, problem);
    if (made) {
        body.nodes = soup.points;
        body.faces = soup.faces;
        body.material = o.chosen;
        made = fillWithGas(o, body, problem);
    }
    if (!made) {
        std::cerr << "wobble mesh import: " << problem << "\nnothing was written\n";
        return 1;
    }
    if (!writeFileAtomically(o.output, writeMeshText(body), problem)) {
        std::cerr << "wobble mesh import: " << problem << "\n";
        return 1;
    }
    std::printf("wrote %s\n", o.output.c_str());
    return 0;
}

}  // namespace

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

void addImportCommand(CLI::App& mesh, int& status) {
    auto o = std::make_shared<ImportOptions>();
    CLI::App* import = addCommand(mesh, "import", kImportAbout, kImportNotes);
    import->add_option("MODEL", o->input, "the model file")->required();
    addFileOption(*import, "-o,--output", o->output, "the body's mesh file to write")->required();
    import->add_option("--up", o->up, "the model's up axis: x, y, z, -x, -y or -z (default z for STL, else y)")
        ->option_text("AXIS")
        ->check(oneOf({"x", "y", "z", "-x", "-y", "-z", "+x", "+y", "+z"}, "axis", "x, y, z, -x, -y or -z"));
    import
        ->add_option("--height", o->height,
                     "height of the body in model units (default 3, as the balloon; a wide model is made smaller "
                     "so that it is at most 5 wide)")
        ->option_text("H")
        ->check(numberFrom(0.5, 8.0, "a height"));
    import
        ->add_option("--edge", o->edge,
                     "spring length to remesh to, in model units (0.15 to 2; 0.4 is the balloon's), as --detail L "
                     "but held to lengths whose nodes the shipped material can carry; 0 keeps the model's own "
                     "triangles")
        ->option_text("L")
        ->check(numberFrom(0.0, 2.0, "a spring length"))
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                const double edge = std::strtod(text.c_str(), nullptr);
    if (edge == 0 || edge >= kMinEdge) return "";
    return "expected 0 or a length from 0.15 to 2 (shorter springs make the nodes too light), got '" + text + "'";
},
            ""));
import
    ->add_option("--detail", o->detail,
                 "how fine the body is: a node count (20 or more; default 1800) or a spring length (below 20, in "
                 "model units); finer keeps smaller features and steps slower")
    ->option_text("N|L")
    ->excludes("--edge")
    ->check(CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
const double v = std::strtod(text.c_str(), &end);
if (!text.empty() && *end == '\0' && ((v >= 0.03 && v <= 2) || (v >= kLeastNodeCount && v <= 200000))) return "";
return "expected a node count from 20 to 200000 or a spring length from 0.03 to 2, got '" + text + "'";
},
        ""));
import
    ->add_option("--material", o->material,
                 "the body's material: 'shape' (the default: springs resting at their built length and bending "
                 "springs that keep the shape) or 'default' (the shipped bodies', pre-tensioned), then NAME=VALUE "
                 "overrides separated by commas, e.g. shape,bending=300,substeps=4 (names as in the mesh file's "
                 "material section)")
    ->option_text("MATERIAL")
    ->check(CLI::Validator(
        [](std::string& text) -> std::string {
            Material m;
return readMaterial(text, m);
},
        ""));
import->add_option("--gas", o->gas, "use this gas value instead of searching for one (it is still tested)")
    ->option_text("G")
    ->check(numberFrom(1e-3, 1e5, "a gas value"));
import->add_flag("--largest-piece", o->largestPiece, "keep only the largest piece of a model made of several");
    import->callback([o, &status, import] {
        o->edgeGiven = import->count("--edge") > 0;
    if (!o->material.empty()) readMaterial(o->material, o->chosen);
    const std::string overlap = overlappingFiles({{"MODEL", o->input}}, {{"-o", o->output}});
    if (!overlap.empty()) throw UsageError(overlap);
    status = importModel(*o);
    });
    }
