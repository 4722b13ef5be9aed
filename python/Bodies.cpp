/*
 * Builds the MadeBody values the Python module hands out: from a mesh file, from node and triangle
 * arrays, from a generator shape or from an imported model. Each path checks its input first and
 * throws InputError, or FileError for a file that cannot be read, worded as the command line words
 * it, so no half-made body comes back. Arrays, shapes and imports become a BodyMesh that
 * bodyOfMesh writes as mesh text and parses back, recording how the given nodes were renumbered. A
 * file body keeps its file's text and numbering, and its nodeNumbers stays empty.
 */
#include "python/Bodies.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "io/MeshFile.h"
#include "io/MeshParser.h"
#include "model/SurfaceEdges.h"
#include "python/Errors.h"

namespace wobbleton {
namespace {

/// The name parsed arrays have in the parser's messages.
const char* const kArraysName = "arrays";

/// The shapes' bounds as `wobble mesh generate` takes them: the finest
/// level of each (a balloon of level 8 has 655,362 nodes, a cushion of
/// level 400 has 960,002), the sizes and the gas values.
constexpr int kMaxBalloonLevel = 8, kMaxCushionLevel = 400;
// Closed ranges: the checks below use >= and <=, so a size of exactly 0.01 or 100 and a gas of
// exactly 1e-6 or 1e6 are taken.
constexpr double kSmallestSize = 0.01, kLargestSize = 100.0;
constexpr double kSmallestGas = 1e-6, kLargestGas = 1e6;
/// The import's gas values, as `wobble mesh import --gas` takes them.
constexpr double kSmallestImportGas = 1e-3, kLargestImportGas = 1e5;

// %.6g keeps six significant digits, so 0.1234567 prints as 0.123457 and 1e-7 as 1e-07; the
// longest such text (sign, six digits, point, exponent) fits the 32-byte buffer.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

/// "(x, y, z)" of a node as given, for messages.
std::string pointText(const std::array<double, 3>& p) {
    return "(" + number(p[0]) + ", " + number(p[1]) + ", " + number(p[2]) + ")";
}

/// The body of mesh text, numbered as the text numbers it.
Body parsedBody(const std::string& text, const std::string& name) {
    // parseMesh signals failure by leaving body empty and filling error with the parser's own
    // text, which becomes the InputError message unchanged.
    MeshParse parsed = parseMesh(text, name);
    if (!parsed.body) throw InputError(parsed.error);
    return std::move(*parsed.body);
}

/// The body of a mesh as the generator writes it, and the body's number of
/// each of the mesh's nodes.
MadeBody bodyOfMesh(const BodyMesh& mesh, const std::string& name) {
    MadeBody made;
    // The mesh goes through text and back rather than straight into a Body, so the result is what
    // loading the generator's file would give, rounding included; the text is kept for mesh_text
    // and save.
    made.text = writeMeshText(mesh);
    made.body = std::make_shared<const Body>(parsedBody(made.text, name));
    made.name = name;
    // Inverts the permutation: order lists the mesh's nodes in the body's order, so order {2, 0,
    // 1} gives nodeNumbers {1, 2, 0}, the body's number of each given node.
    const std::vector<int> order = spatialNodeOrder(mesh);
    made.nodeNumbers.assign(order.size(), 0);
    for (std::size_t i = 0; i < order.size(); ++i) made.nodeNumbers[order[i]] = static_cast<int>(i);
    return made;
}

/// Whether the triangles make one closed, manifold surface that agrees on
/// its orientation and faces outwards; InputError saying where it does not.
void checkSurface(const std::vector<std::array<double, 3>>& nodes,
                  const std::vector<std::array<long long, 3>>& triangles) {
    // The checks run in order (counts, index range and repeats, unused nodes, topology, volume);
    // each later step relies on the earlier ones, e.g. surfaceEdges gets only indices already
    // known to be below count.
    const long long count = static_cast<long long>(nodes.size());
    if (count < 4) throw InputError("nodes: a closed surface needs at least 4 nodes, got " + std::to_string(count));
    if (triangles.size() < 4)
        throw InputError("triangles: a closed surface needs at least 4 triangles, got " +
                         std::to_string(triangles.size()));
    std::vector<char> used(nodes.size(), 0);
    std::vector<std::array<int, 3>> corners;
    corners.reserve(triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const auto& f = triangles[t];
        for (int k = 0; k < 3; ++k) {
            if (f[k] < 0 || f[k] >= count)
                throw InputError("triangles: triangle " + std::to_string(t) + " names node " + std::to_string(f[k]) +
                                 ", but there are " + std::to_string(count) + " nodes");
            used[f[k]] = 1;
        }
        // A triangle that repeats a corner has no area and would give an edge from a node to
        // itself.
        if (f[0] == f[1] || f[1] == f[2] || f[2] == f[0])
            throw InputError("triangles: triangle " + std::to_string(t) + " (" + std::to_string(f[0]) + ", " +
                             std::to_string(f[1]) + ", " + std::to_string(f[2]) + ") names a node twice");
        // The narrowing to int keeps the value, since the range test above has already bounded
        // every index by count.
        corners.push_back({static_cast<int>(f[0]), static_cast<int>(f[1]), static_cast<int>(f[2])});
    }
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (!used[i]) throw InputError("nodes: node " + std::to_string(i) + " is a corner of no triangle");

    // surfaceFaults counts edges with one triangle (open), with more than two (crowded) and with
    // both triangles running them the same way (disagreeing), keeping a first example of each for
    // the message.
    const SurfaceFaults faults = surfaceFaults(surfaceEdges(corners));
    auto between = [](const SurfaceEdge& e) { return "nodes " + std::to_string(e.a) + " and " + std::to_string(e.b); };
    if (faults.open)
        throw InputError("triangles: the surface is not closed: " + std::to_string(faults.open) +
                         " edges belong to only one triangle (a hole or an open rim), for example between " +
                         between(faults.firstOpen));
    if (faults.crowded)
        throw InputError("triangles: the surface is not manifold: " + std::to_string(faults.crowded) +
                         " edges belong to more than two triangles, for example between " +
                         between(faults.firstCrowded));
    if (faults.disagreeing)
        throw InputError(
            "triangles: the triangles do not agree on their orientation: " + std::to_string(faults.disagreeing) +
            " edges run the same way in both of their triangles, for example between " +
            between(faults.firstDisagreeing));

    // The enclosed volume, from tetrahedra with the origin: positive when
    // the corners run counter-clockwise seen from outside.
    double volume = 0;
    // Each term is the scalar triple product a · (b × c) over 6; on a closed surface the sum is
    // the same wherever the origin lies, so the nodes need no centring first.
    for (const auto& f : triangles) {
        const auto &a = nodes[f[0]], &b = nodes[f[1]], &c = nodes[f[2]];
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) /
                  6.0;
    }
    // The negated test also refuses a NaN or exactly zero volume; an inward-wound surface sums
    // negative, e.g. a cube of side 2 given clockwise sums to -8.
    if (!(volume > 0))
        throw InputError("triangles: the surface encloses a volume of " + number(volume) +
                         ": give each triangle's corners counter-clockwise seen from outside");
}

/// Whether `path` is a file that can be read.
bool readableFile(const std::string& path) {
    // A directory or any other non-regular file counts as unreadable, as does a path stat cannot
    // reach.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

}  // namespace

MadeBody bodyFromFile(const std::string& path) {
    // readMeshFile reports failure through status, raised as FileError (OSError in Python); a
    // parse fault below is an InputError instead.
    const MeshFileText file = readMeshFile(path);
    if (file.status != MeshFileText::Status::Ok) throw FileError(file.error);
    MadeBody made;
    made.body = std::make_shared<const Body>(parsedBody(file.text, path));
    made.name = path;
    made.text = file.text;
    return made;
}

Material materialFromText(const std::string& text, Material start) {
    // readMaterial changes start in place and returns an empty problem on success; on failure the
    // exception carries its problem and start is not returned.
    const std::string problem = readMaterial(text, start);
    if (!problem.empty()) throw InputError("material: " + problem);
    return start;
}

void setMaterial(Material& material, const std::string& name, double value) {
    const std::string problem = setMaterialValue(material, name, value);
    if (!problem.empty()) throw InputError("material: " + problem);
}

MadeBody bodyFromArrays(const std::vector<std::array<double, 3>>& nodes,
                        const std::vector<std::array<long long, 3>>& triangles, const Material& material, double gas) {
    // Node values are checked before the surface, so a NaN or infinity is named with its row, e.g.
    // "node 3 is not finite: (0, nan, 1)", rather than turning up as a NaN volume.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (double v : nodes[i])
            if (!std::isfinite(v))
                throw InputError("nodes: node " + std::to_string(i) + " is not finite: " + pointText(nodes[i]));
    // Zero gas is accepted for arrays, while bodyOfShape takes only values from 1e-06 up.
    if (!std::isfinite(gas) || gas < 0)
        throw InputError("gas: expected a finite amount of 0 or more, got " + number(gas));
    checkSurface(nodes, triangles);
    BodyMesh mesh;
    // The mesh holds gas as float, so a value such as 0.1 is rounded to float precision before the
    // text is written.
    mesh.gas = static_cast<float>(gas);
    mesh.material = material;
    mesh.nodes = nodes;
    for (const auto& f : triangles)
        mesh.faces.push_back({static_cast<int>(f[0]), static_cast<int>(f[1]), static_cast<int>(f[2])});
    return bodyOfMesh(mesh, kArraysName);
}

MadeBody bodyOfShape(const std::string& shape, std::optional<int> level, double size, std::optional<double> gas) {
    const ShapeInfo* info = nullptr;
    std::string names;
    // The loop goes on past a match, to build the list of every known name for the error, joined
    // by " or ".
    for (const ShapeInfo& s : knownShapes()) {
        if (shape == s.name) info = &s;
        names += std::string(names.empty() ? "" : " or ") + s.name;
    }
    if (!info) throw InputError("unknown shape '" + shape + "' (" + names + ")");
    const bool balloon = shape == "balloon";
    // Only the name balloon gets levels 0 to 8; every other known shape gets 1 to 400.
    const int lo = balloon ? 0 : 1, hi = balloon ? kMaxBalloonLevel : kMaxCushionLevel;
    if (level && (*level < lo || *level > hi))
        throw InputError("level: expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         " for the " + shape + ", got " + std::to_string(*level));
    // The negated range test refuses NaN too, since NaN fails every comparison; the gas check
    // below has the same form.
    if (!(size >= kSmallestSize && size <= kLargestSize))
        throw InputError("size: expected a scale factor from 0.01 to 100, got " + number(size));
    if (gas && !(*gas >= kSmallestGas && *gas <= kLargestGas))
        throw InputError("gas: expected a gas value from 1e-06 to 1e+06, got " + number(*gas));
    BodyMesh mesh;
    // Without a level the shape's default is used; an explicit gas then replaces the gas makeShape
    // set.
    makeShape(shape, level ? *level : info->defaultLevel, mesh, size);
    if (gas) mesh.gas = static_cast<float>(*gas);
    return bodyOfMesh(mesh, shape);
}

MadeBody importBody(const ImportRequest& r) {
    ImportOptions o;
    o.input = r.input;
    if (r.up) {
        // Each axis is taken with a minus sign, a plus sign or none.
        static const char* const axes[] = {"x", "y", "z", "-x", "-y", "-z", "+x", "+y", "+z"};
        bool known = false;
        for (const char* a : axes) known = known || *r.up == a;
        if (!known) throw InputError("up: expected x, y, z, -x, -y or -z, got '" + *r.up + "'");
        o.up = *r.up;
    }
    // detail and edge both choose how the model is remeshed, so both together are refused before
    // either is checked.
    if (r.detail && r.edge) throw InputError("detail and edge: give one of them, not both");
    if (r.detail) {
        const std::string problem = checkDetail(*r.detail);
        if (!problem.empty()) throw InputError("detail: " + problem);
        o.detail = *r.detail;
    }
    if (r.edge) {
        // As --edge: 0 keeps the model's own triangles.
        if (!(*r.edge == 0 || (*r.edge >= kImportShortestEdge && *r.edge <= 2.0)))
            throw InputError(
                "edge: expected 0 or a length from 0.15 to 2 (shorter springs make the nodes too light), "
                "got " +
                number(*r.edge));
        o.edge = *r.edge;
        o.keepTriangles = *r.edge == 0;
    }
    if (r.height) {
        if (!(*r.height >= kImportLowestHeight && *r.height <= kImportHighestHeight))
            throw InputError("height: expected a height from 0.5 to 8, got " + number(*r.height));
        o.height = *r.height;
    }
    if (r.gas) {
        if (!(*r.gas >= kSmallestImportGas && *r.gas <= kLargestImportGas))
            throw InputError("gas: expected a gas value from 0.001 to 100000, got " + number(*r.gas));
        o.gas = *r.gas;
    }
    o.material = r.material;
    o.largestPiece = r.largestPiece;

    MadeBody made;
    std::vector<std::string> report;
    std::string problem;
    // Each report line is collected in order for MadeBody::report; on failure the optional is
    // empty and problem holds the reason.
    const std::optional<BodyMesh> mesh = importModel(
        o, [&](const std::string& line) { report.push_back(line); }, problem);
    if (!mesh) {
        // The import says why in its own words either way; a model file that
        // cannot be read is the caller's file system's fault, not the model's.
        if (!readableFile(r.input)) throw FileError(problem);
        throw InputError(problem);
    }
    // The body is named by the input path; the report goes in after bodyOfMesh, which returns a
    // MadeBody of its own.
    made = bodyOfMesh(*mesh, r.input);
    made.report = std::move(report);
    return made;
}

}  // namespace wobbleton
