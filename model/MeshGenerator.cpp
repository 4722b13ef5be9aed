#include "model/MeshGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>

#include "io/MeshParser.h"

namespace {

using P3 = std::array<double, 3>;

/// Nodes below this height are pinned by the simulation; the generator puts
/// them exactly on the floor so the base is flat.
constexpr double kPinHeight = 0.1;

P3 normalized(const P3& p) {
    const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return {p[0] / l, p[1] / l, p[2] / l};
}

/// Flattens everything below the pin height onto the floor: straight down,
/// so the base nodes stay distinct.
void flattenBase(BodyMesh& mesh) {
    for (P3& p : mesh.nodes)
        if (p[1] < kPinHeight) p[1] = 0.0;
}

std::uint64_t spreadBits(std::uint64_t v) {
    v &= 0x3ff;
    v = (v | (v << 16)) & 0x30000ff;
    v = (v | (v << 8)) & 0x300f00f;
    v = (v | (v << 4)) & 0x30c30c3;
    v = (v | (v << 2)) & 0x9249249;
    return v;
}

/// Z-order key of a point in the box [lo, hi], so neighbours in space are
/// mostly neighbours in memory. Top and front (+z, towards the camera) come
/// first, so the low node numbers that the kick keys address are free and in view.
struct MortonKey {
    P3 lo, hi;
    std::uint64_t operator()(const P3& p) const {
        std::uint64_t q[3];
        for (int k = 0; k < 3; ++k) {
            const double span = hi[k] - lo[k] > 0 ? hi[k] - lo[k] : 1.0;
            double t = (p[k] - lo[k]) / span;
            if (k != 0) t = 1.0 - t;
            q[k] = static_cast<std::uint64_t>(std::clamp(t, 0.0, 1.0) * 1023.0 + 0.5);
        }
        return spreadBits(q[0]) | (spreadBits(q[1]) << 1) | (spreadBits(q[2]) << 2);
    }
};

template <class Key>
std::vector<int> sortedOrder(std::size_t n, Key key) {
    std::vector<std::uint64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = key(i);
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    return order;
}

}  // namespace

const std::vector<ShapeInfo>& knownShapes() {
    static const std::vector<ShapeInfo> shapes = {
        {"balloon", "tall icosphere on a flat base (jellona's body)", 2, 8.0f},
        {"cushion", "rounded box, wider than tall (jellona_mesh's body)", 12, 8.0f},
    };
    return shapes;
}

bool makeShape(const std::string& name, int level, BodyMesh& mesh, double size) {
    if (name == "balloon") {
        mesh = makeBalloon(level, size);
        return true;
    }
    if (name == "cushion") {
        mesh = makeCushion(level, size);
        return true;
    }
    return false;
}

BodyMesh makeBalloon(int level, double size) {
    // Icosahedron, counter-clockwise seen from outside.
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<P3> v = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                         {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    for (P3& p : v) p = normalized(p);
    std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                         {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                         {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                         {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (int l = 0; l < level; ++l) {
        std::map<std::pair<int, int>, int> midpoint;
        auto mid = [&](int a, int b) {
            const auto key = std::minmax(a, b);
            const auto it = midpoint.find(key);
            if (it != midpoint.end()) return it->second;
            const P3& p = v[a];
            const P3& q = v[b];
            v.push_back(normalized({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2}));
            return midpoint[key] = static_cast<int>(v.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        next.reserve(f.size() * 4);
        for (const auto& tri : f) {
            const int a = mid(tri[0], tri[1]), b = mid(tri[1], tri[2]), c = mid(tri[2], tri[0]);
            next.push_back({tri[0], a, c});
            next.push_back({tri[1], b, a});
            next.push_back({tri[2], c, b});
            next.push_back({a, b, c});
        }
        f.swap(next);
    }

    // A sphere of radius 1.5, a little taller than wide, standing on a base
    // disc about half as wide as the body.
    const double radius = 1.5 * size, stretch = 1.15, centreHeight = 0.85 * radius * stretch;
    BodyMesh mesh;
    mesh.gas = knownShapes()[0].gas;
    for (const P3& d : v) mesh.nodes.push_back({radius * d[0], centreHeight + radius * stretch * d[1], radius * d[2]});
    mesh.faces = f;
    flattenBase(mesh);
    return mesh;
}

BodyMesh makeCushion(int n, double size) {
    // Points of an n x n grid on each face of the cube [-n, n]^3 (even steps),
    // welded where faces meet.
    std::map<std::array<int, 3>, int> index;
    BodyMesh mesh;
    mesh.gas = knownShapes()[1].gas;
    std::vector<std::array<int, 3>> grid;
    auto node = [&](std::array<int, 3> g) {
        const auto it = index.find(g);
        if (it != index.end()) return it->second;
        grid.push_back(g);
        return index[g] = static_cast<int>(grid.size()) - 1;
    };
    // Each face: axis, sign, and two in-plane axes ordered so u x v points outwards.
    const int faces[6][4] = {{0, 1, 1, 2}, {0, -1, 2, 1}, {1, 1, 2, 0}, {1, -1, 0, 2}, {2, 1, 0, 1}, {2, -1, 1, 0}};
    for (const auto& face : faces) {
        const int axis = face[0], sign = face[1], ua = face[2], va = face[3];
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                int c[4];
                const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
                for (int k = 0; k < 4; ++k) {
                    std::array<int, 3> g{};
                    g[axis] = sign * n;
                    g[ua] = 2 * (i + du[k]) - n;
                    g[va] = 2 * (j + dv[k]) - n;
                    c[k] = node(g);
                }
                // Alternate the diagonal so the surface has no twist.
                if ((i + j) % 2 == 0) {
                    mesh.faces.push_back({c[0], c[1], c[2]});
                    mesh.faces.push_back({c[0], c[2], c[3]});
                } else {
                    mesh.faces.push_back({c[0], c[1], c[3]});
                    mesh.faces.push_back({c[1], c[2], c[3]});
                }
            }
        }
    }
    // Rounded box: the cube point pushed onto the unit ball of the 4-norm,
    // then 2.0 wide and 1.3 high around a centre at height 1.0.
    const double halfWidth = 2.0 * size, halfHeight = 1.3 * size, centreHeight = 1.0 * size;
    for (const auto& g : grid) {
        const P3 d = normalized({static_cast<double>(g[0]), static_cast<double>(g[1]), static_cast<double>(g[2])});
        const double norm4 = std::pow(std::pow(d[0], 4) + std::pow(d[1], 4) + std::pow(d[2], 4), 0.25);
        mesh.nodes.push_back(
            {halfWidth * d[0] / norm4, centreHeight + halfHeight * d[1] / norm4, halfWidth * d[2] / norm4});
    }
    flattenBase(mesh);
    return mesh;
}

namespace {

/// The Morton key over the box around the mesh's nodes.
MortonKey keyOf(const BodyMesh& mesh) {
    MortonKey key{mesh.nodes[0], mesh.nodes[0]};
    for (const P3& p : mesh.nodes)
        for (int k = 0; k < 3; ++k) {
            key.lo[k] = std::min(key.lo[k], p[k]);
            key.hi[k] = std::max(key.hi[k], p[k]);
        }
    return key;
}

}  // namespace

std::vector<int> spatialNodeOrder(const BodyMesh& mesh) {
    if (mesh.nodes.empty()) return {};
    const MortonKey key = keyOf(mesh);
    return sortedOrder(mesh.nodes.size(), [&](std::size_t i) { return key(mesh.nodes[i]); });
}

std::string writeMeshText(const BodyMesh& mesh) {
    const std::size_t nodeTotal = mesh.nodes.size();
    const MortonKey key = keyOf(mesh);

    // New node numbers in spatial order.
    const std::vector<int> nodeOrder = spatialNodeOrder(mesh);
    std::vector<int> newNumber(nodeTotal);
    for (std::size_t i = 0; i < nodeTotal; ++i) newNumber[nodeOrder[i]] = static_cast<int>(i);

    // Triangles in the spatial order of their centroids, corners renumbered.
    std::vector<std::array<int, 3>> faces;
    for (const auto& f : mesh.faces) faces.push_back({newNumber[f[0]], newNumber[f[1]], newNumber[f[2]]});
    const std::vector<int> faceOrder = sortedOrder(faces.size(), [&](std::size_t i) {
        P3 c{0, 0, 0};
        for (int k = 0; k < 3; ++k)
            for (int d = 0; d < 3; ++d) c[d] += mesh.nodes[nodeOrder[faces[i][k]]][d] / 3.0;
        return key(c);
    });

    // Unique edges, numbered in order of their smaller then larger node.
    std::map<std::pair<int, int>, int> edges;
    for (const auto& f : faces)
        for (int k = 0; k < 3; ++k) edges.emplace(std::minmax(f[k], f[(k + 1) % 3]), 0);
    int e = 0;
    for (auto& entry : edges) entry.second = e++;
    auto edge = [&](int a, int b) { return edges.at(std::minmax(a, b)); };

    std::string out;
    char line[160];
    auto put = [&](const char* fmt, auto... args) {
        std::snprintf(line, sizeof line, fmt, args...);
        out += line;
    };
    put("GAS %.6g\n", static_cast<double>(mesh.gas));
    put("NODES %zu\n", nodeTotal);
    for (int i : nodeOrder) {
        const P3& p = mesh.nodes[i];
        // Print -0 as 0 so the file reads the same everywhere.
        auto clean = [](double x) { return std::fabs(x) < 5e-7 ? 0.0 : x; };
        put("%.6f %.6f %.6f\n", clean(p[0]), clean(p[1]), clean(p[2]));
    }
    put("SPRINGS %zu\n", edges.size());
    for (const auto& entry : edges) put("%d %d\n", entry.first.first, entry.first.second);
    put("TRIANGLES %zu\n", faces.size());
    std::vector<std::vector<int>> lists(nodeTotal);
    for (std::size_t t = 0; t < faceOrder.size(); ++t) {
        const auto& f = faces[faceOrder[t]];
        // Counter-clockwise from outside becomes A, C, B: clockwise, so that
        // (A - B) x (C - A) points out of the body.
        const int a = f[0], b = f[2], c = f[1];
        put("%d %d %d %d %d %d\n", edge(a, b), edge(b, c), edge(c, a), a, b, c);
        lists[a].push_back(static_cast<int>(t));
        lists[b].push_back(static_cast<int>(t));
        lists[c].push_back(static_cast<int>(t));
    }
    put("LISTS %zu\n", nodeTotal);
    for (const auto& list : lists) {
        out += std::to_string(list.size());
        for (int t : list) out += " " + std::to_string(t);
        out += "\n";
    }
    if (mesh.material != Material()) out += materialSection(mesh.material);
    return out;
}
