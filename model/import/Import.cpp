// From a model file of another program to a body the simulation can run,
// stage by stage: read and weld, close and orient, stand upright, remesh,
// flatten the pinned base, find the gas.

#include "model/import/Import.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "io/MeshParser.h"
#include "model/import/ClosedSurface.h"
#include "model/import/GasSearch.h"
#include "model/import/ModelReader.h"
#include "model/import/PinnedBase.h"
#include "model/import/Remesh.h"
#include "model/import/Upright.h"

namespace {

using Say = std::function<void(const std::string&)>;

/// A wide model is made smaller so that it stays within the floor's view.
constexpr double kMaxWidth = 5.0;
/// The balloon's spring length.
constexpr double kDefaultEdge = 0.4;
/// A base of fewer pinned nodes than this lets the body tip over.
constexpr int kSteadyBase = 3;
/// Remeshing to springs of length L gives about area / (kAreaPerNode L^2)
/// nodes: two nearly equilateral triangles per node, measured on the capsule
/// and the balloon (the equilateral value is 0.866).
constexpr double kAreaPerNode = 0.89;
/// Spring lengths a detail may give, and the largest node count.
constexpr double kShortestDetail = 0.03, kLongestDetail = 2.0, kMostNodes = 200000;

/// One line of the import's report, formatted as printf does.
std::string line(const char* format, ...) {
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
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
    if (o.detail.empty()) detail = o.material == Material() ? kDefaultEdge : kImportNodes;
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

/// Welds and checks the model's triangles as read; prints what it found.
bool weldSurface(const ImportOptions& o, const Say& say, TriangleSoup& soup, std::string& problem) {
    const std::size_t readTriangles = soup.faces.size();
    const WeldResult weld = weldModel(soup);
    std::string read =
        line("read %s: %zu triangles; %zu points after welding", o.input.c_str(), readTriangles, soup.points.size());
    if (weld.droppedDegenerate || weld.droppedDuplicates)
        read += line(" (%d triangles without area and %d repeated ones dropped)", weld.droppedDegenerate,
                     weld.droppedDuplicates);
    say(read);
    const BodyCheck check = makeClosedBody(soup, o.largestPiece);
    problem = o.input + ": " + check.problem;
    if (!check.ok) return false;
    say(line("closed and manifold%s; %d triangles turned to agree with their neighbours%s",
             check.droppedPieces ? (", largest of " + std::to_string(check.pieces) + " pieces kept").c_str() : "",
             check.turnedToAgree, check.turnedInsideOut ? ", then all turned to face outwards" : ""));
    return true;
}

/// Stands the surface upright, remeshes it and flattens its base.
bool shapeBody(const ImportOptions& o, const Say& say, TriangleSoup& soup, std::string& problem) {
    int axis = 1, sign = 1;
    upAxis(o, axis, sign);
    turnUpright(soup, axis, sign);
    const Placement placed = placeOnFloor(soup, o.height, kMaxWidth);
    say(line("upright with %s%c up, scaled by %.4g: %.3g tall, %.3g wide, %.3g deep", sign < 0 ? "-" : "+", "xyz"[axis],
             placed.scale, placed.box.size(1), placed.box.size(0), placed.box.size(2)));
    if (!o.keepTriangles) {
        const double edge = springLength(o, soup);
        remeshSurface(soup, edge);
        const BodyCheck again = makeClosedBody(soup, false);
        problem = o.input + ": remeshing broke the surface: " + again.problem;
        if (!again.ok) return false;
        say(line("remeshed to springs about %.3g long: %zu nodes, %zu triangles", edge, soup.points.size(),
                 soup.faces.size()));
    }
    const BaseInfo base = flattenBase(soup);
    say(line("base: %d pinned nodes, %.3g wide and %.3g deep (flattened up to height %.3g)", base.pinnedNodes,
             base.width, base.depth, base.cutHeight));
    if (base.pinnedNodes < kSteadyBase)
        say(line("note: the body stands on %d pinned node%s and may tip over; another --up may suit it better",
                 base.pinnedNodes, base.pinnedNodes == 1 ? "" : "s"));
    return true;
}

/// Finds (or tests) the gas value of the body.
bool fillWithGas(const ImportOptions& o, const Say& say, BodyMesh& body, std::string& problem) {
    const GasChoice gas = chooseGas(body, static_cast<float>(o.gas));
    problem = o.input + ": " + gas.problem;
    if (!gas.ok) return false;
    body.gas = gas.gas;
    say(line("gas %.6g%s: the body settles at volume %.4g (built %.4g) and stays finite with %d balls landing on it",
             static_cast<double>(gas.gas), o.gas > 0 ? " (given)" : " (found by simulating)", gas.settledVolume,
             gas.builtVolume, kBallTestBalls));
    if (gas.shapeMeasured)
        say(
            line("shape kept (outline overlap with the body as built, front and side): %.3f and %.3f with the first "
                 "ball after %d steps, %.3f and %.3f after %d balls",
                 gas.firstBall.front, gas.firstBall.side, kShapeSteps, gas.afterBalls.front, gas.afterBalls.side,
                 kBallTestBalls));
    return true;
}

}  // namespace

Material shapeMaterial() {
    Material m;
    m.restLengthFactor = 1.0f;
    m.bending = 300.0f;
    m.drag = 0.3f;
    return m;
}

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

std::string checkDetail(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (!text.empty() && *end == '\0' &&
        ((v >= kShortestDetail && v <= kLongestDetail) || (v >= kLeastNodeCount && v <= kMostNodes)))
        return "";
    return "expected a node count from 20 to 200000 or a spring length from 0.03 to 2, got '" + text + "'";
}

std::optional<BodyMesh> importTriangles(TriangleSoup soup, const ImportOptions& o, const Say& say,
                                        std::string& problem) {
    if (!weldSurface(o, say, soup, problem) || !shapeBody(o, say, soup, problem)) return std::nullopt;
    BodyMesh body;
    body.nodes = soup.points;
    body.faces = soup.faces;
    body.material = o.material;
    if (!fillWithGas(o, say, body, problem)) return std::nullopt;
    return body;
}
