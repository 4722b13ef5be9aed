// wobble mesh import: from a model file of another program to a body the
// simulation can run. Read (Assimp), weld, check that the surface is closed
// and manifold, orient it outwards, stand it upright on the floor at a size
// the programs frame well, remesh it to springs of an even length (OpenMesh),
// give it a flat pinned base, and find its gas value by simulating.

#include "MeshImport.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <sys/stat.h>
#include <unistd.h>

// OpenMesh's property arrays append default-constructed (uninitialised)
// points, which GCC reports once inlined; nothing of ours reads them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#pragma GCC diagnostic pop
#include <algorithm>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <unordered_map>

#include "io/MeshParser.h"
#include "sim/Scene.h"

namespace {

using P3 = std::array<double, 3>;

// Small vector arithmetic on double triples, used by the welding, orientation, volume and base
// code below.
P3 sub(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
P3 cross(const P3& a, const P3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const P3& a) { return std::sqrt(dot(a, a)); }

// Formats a point for messages with six significant digits per coordinate.
std::string pointText(const P3& p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.6g, %.6g, %.6g)", p[0], p[1], p[2]);
    return text;
}

// The key does not depend on corner order: the smaller index goes in the high 32 bits. So (7,3)
// and (3,7) both give 3<<32|7, and key>>32 recovers the smaller corner.
std::uint64_t edgeKey(int a, int b) {
    const auto lo = static_cast<std::uint64_t>(std::min(a, b)), hi = static_cast<std::uint64_t>(std::max(a, b));
    return lo << 32 | hi;
}

/// Disjoint sets over 0..n-1.
struct UnionFind {
    std::vector<int> parent;
    explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int find(int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    // Links the root of `a` under the root of `b`, with no ranking.
    void join(int a, int b) { parent[find(a)] = find(b); }
};

/// The uses of every undirected edge: which triangles, and whether each one
/// runs along it from the smaller to the larger corner.
struct EdgeUse {
    // Index of the triangle in the soup.
    int face;
    // True when the triangle runs from the edge's smaller corner to its larger one.
    bool forward;
};
// Lists each triangle's three directed edges under their undirected key. For example, face (2,5,9)
// records 2→5 and 5→9 as forward and 9→2 as backward under the key of (2,9).
std::unordered_map<std::uint64_t, std::vector<EdgeUse>> edgeUses(const TriangleSoup& soup) {
    std::unordered_map<std::uint64_t, std::vector<EdgeUse>> uses;
    // A closed triangle surface has 3F/2 edges, so 2F buckets are enough to avoid rehashing.
    uses.reserve(soup.faces.size() * 2);
    for (std::size_t f = 0; f < soup.faces.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int a = soup.faces[f][k], b = soup.faces[f][(k + 1) % 3];
            uses[edgeKey(a, b)].push_back({static_cast<int>(f), a < b});
        }
    return uses;
}

double faceVolume(const TriangleSoup& soup, const std::array<int, 3>& f) {
    // Signed volume of the tetrahedron made by the triangle and the origin. Summed over a closed
    // surface it gives the enclosed volume, which is positive when the corners run
    // counter-clockwise seen from outside.
    return dot(soup.points[f[0]], cross(soup.points[f[1]], soup.points[f[2]])) / 6.0;
}

/// Keeps only the triangles flagged in `keep` and the points they use.
void keepFaces(TriangleSoup& soup, const std::vector<bool>& keep) {
    // Points are renumbered in the order the kept faces first use them, and unused points are
    // dropped. For example, faces {(4,7,2)} become {(0,1,2)} with points 4, 7, 2.
    std::vector<std::array<int, 3>> faces;
    for (std::size_t f = 0; f < soup.faces.size(); ++f)
        if (keep[f]) faces.push_back(soup.faces[f]);
    std::vector<int> number(soup.points.size(), -1);
    std::vector<P3> points;
    for (auto& f : faces)
        for (int& c : f) {
            if (number[c] < 0) {
                number[c] = static_cast<int>(points.size());
                points.push_back(soup.points[c]);
            }
            c = number[c];
        }
    soup.points.swap(points);
    soup.faces.swap(faces);
}

}  // namespace

bool readModelFile(const std::string& fileName, TriangleSoup& soup, std::string& error) {
    // Checks the path before Assimp runs, so a missing file or a directory gets a plain message
    // with the system's reason.
    struct stat info {};
    if (stat(fileName.c_str(), &info) != 0) {
        error = "cannot open " + fileName + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = fileName + " is not a file";
        return false;
    }
    Assimp::Importer importer;
    // Only surfaces make a body: points and lines are dropped.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene =
        importer.ReadFile(fileName, aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_PreTransformVertices);
    // A scene flagged incomplete is refused just like a failed read.
    if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        error = "cannot read " + fileName + " as a model: " + importer.GetErrorString();
        return false;
    }
    soup = TriangleSoup();
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        // Each aiMesh numbers its vertices from 0, so its face indices are shifted by the points
        // already collected.
        const int base = static_cast<int>(soup.points.size());
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D& p = mesh->mVertices[v];
            soup.points.push_back({p.x, p.y, p.z});
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            // Anything that is still not a triangle after triangulation is skipped.
            if (face.mNumIndices != 3) continue;
            soup.faces.push_back({base + static_cast<int>(face.mIndices[0]), base + static_cast<int>(face.mIndices[1]),
                                  base + static_cast<int>(face.mIndices[2])});
        }
    }
    // A NaN or infinite coordinate would break the welding, the volume and the simulation, so the
    // whole model is refused.
    for (const P3& p : soup.points)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            error = fileName + " has a point that is not a finite number";
            return false;
        }
    // With faces present there is at least one point, which later code relies on when it reads
    // points[0].
    if (soup.faces.empty()) {
        error = fileName + " has no triangles (a body needs a closed surface)";
        return false;
    }
    return true;
}

WeldResult weldPoints(TriangleSoup& soup, double tolerance) {
    WeldResult result;
    // Points are sorted into cells of the tolerance's size; a point joins
    // the first earlier point within the tolerance in its cell or a neighbour.
    const double cell = tolerance > 0 ? tolerance : 1e-12;
    auto cellOf = [&](const P3& p) {
        return std::array<long long, 3>{static_cast<long long>(std::floor(p[0] / cell)),
                                        static_cast<long long>(std::floor(p[1] / cell)),
                                        static_cast<long long>(std::floor(p[2] / cell))};
    };
    // Mixes the three cell coordinates into a 64-bit key by xor and multiply. Two cells may share
    // a key, but that only adds candidates, because the distance test below decides.
    auto cellKey = [](const std::array<long long, 3>& c) {
        std::uint64_t h = 1469598103934665603ull;
        for (long long v : c) h = (h ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
        return h;
    };
    std::unordered_map<std::uint64_t, std::vector<int>> cells;
    cells.reserve(soup.points.size());
    std::vector<int> target(soup.points.size());
    std::vector<P3> kept;
    for (std::size_t i = 0; i < soup.points.size(); ++i) {
        const P3& p = soup.points[i];
        const auto c = cellOf(p);
        int found = -1;
        // The cell side equals the tolerance, so any point within the tolerance lies in the same
        // cell or one of the 26 around it. The search stops at the first match.
        for (int dx = -1; dx <= 1 && found < 0; ++dx)
            for (int dy = -1; dy <= 1 && found < 0; ++dy)
                for (int dz = -1; dz <= 1 && found < 0; ++dz) {
                    const auto it = cells.find(cellKey({c[0] + dx, c[1] + dy, c[2] + dz}));
                    if (it == cells.end()) continue;
                    for (int k : it->second)
                        if (norm(sub(kept[k], p)) <= tolerance) {
                            found = k;
                            break;
                        }
                }
        // `target` maps each old point index to its kept index.
        if (found >= 0) {
            target[i] = found;
            ++result.mergedPoints;
        } else {
            target[i] = static_cast<int>(kept.size());
            // Only new representatives are entered in the cell map.
            cells[cellKey(c)].push_back(target[i]);
            kept.push_back(p);
        }
    }
    soup.points.swap(kept);

    // A triangle listed again, in any rotation of its corners, is dropped.
    std::map<std::array<int, 3>, int> seen;
    std::vector<bool> keep(soup.faces.size(), true);
    for (std::size_t f = 0; f < soup.faces.size(); ++f) {
        auto& face = soup.faces[f];
        for (int& c : face) c = target[c];
        // Welding can collapse two corners of a triangle into one, leaving it without area.
        if (face[0] == face[1] || face[1] == face[2] || face[2] == face[0]) {
            keep[f] = false;
            ++result.droppedDegenerate;
            continue;
        }
        std::array<int, 3> rotated = face;
        std::rotate(rotated.begin(), std::min_element(rotated.begin(), rotated.end()), rotated.end());
        if (!seen.emplace(rotated, static_cast<int>(f)).second) {
            keep[f] = false;
            ++result.droppedDuplicates;
        }
    }
    // Renumbers the points too, so points used only by dropped triangles disappear.
    keepFaces(soup, keep);

    // One order for the same surface however the file lists it: points by
    // their coordinates, each face starting at its smallest corner (which
    // keeps its orientation), faces in the order of their corners. Model
    // writers list triangles in varying order, and everything after this
    // (orientation, remeshing, the base) must give the same body for the
    // same model.
    std::vector<int> byPlace(soup.points.size());
    std::iota(byPlace.begin(), byPlace.end(), 0);
    // std::array compares lexicographically, so points sort by x, then y, then z.
    std::sort(byPlace.begin(), byPlace.end(), [&](int a, int b) { return soup.points[a] < soup.points[b]; });
    std::vector<int> placeOf(soup.points.size());
    std::vector<P3> sorted(soup.points.size());
    for (std::size_t i = 0; i < byPlace.size(); ++i) {
        placeOf[byPlace[i]] = static_cast<int>(i);
        sorted[i] = soup.points[byPlace[i]];
    }
    soup.points.swap(sorted);
    for (auto& face : soup.faces) {
        for (int& c : face) c = placeOf[c];
        // Rotating a face keeps its cyclic order, so its facing direction is unchanged.
        std::rotate(face.begin(), std::min_element(face.begin(), face.end()), face.end());
    }
    // Faces now sort by their corner triples, which makes the face order independent of the file's
    // order.
    std::sort(soup.faces.begin(), soup.faces.end());
    return result;
}

double enclosedVolume(const TriangleSoup& soup) {
    double v = 0.0;
    for (const auto& f : soup.faces) v += faceVolume(soup, f);
    return v;
}

// Checks in turn that each edge has exactly two triangles, that each point's triangles form one
// fan, and that the triangles can be oriented consistently. It then handles separate pieces and
// the volume's sign. It returns at the first problem, and `ok` is set only at the very end. The
// soup's faces may be flipped and, with keepLargestPiece, pieces removed.
BodyCheck makeClosedBody(TriangleSoup& soup, bool keepLargestPiece) {
    BodyCheck check;
    const auto uses = edgeUses(soup);

    // Every edge must join exactly two triangles.
    int boundary = 0, crowded = 0;
    int boundaryPoint = -1, crowdedPoint = -1, crowdedMost = 0;
    // The map's iteration order is arbitrary, so the example point is the smallest index. After
    // weldPoints' sort, that is the point with the lexicographically smallest coordinates, which
    // keeps the message stable.
    for (const auto& [key, list] : uses) {
        const int a = static_cast<int>(key >> 32);
        if (list.size() == 1) {
            // `boundary++ == 0` takes the first open edge's corner, and later open edges replace
            // it only with a smaller index.
            if (boundary++ == 0 || a < boundaryPoint) boundaryPoint = a;
        } else if (list.size() > 2) {
            if (crowded++ == 0 || a < crowdedPoint) crowdedPoint = a;
            crowdedMost = std::max(crowdedMost, static_cast<int>(list.size()));
        }
    }
    // Open edges are reported first; any over-shared edges are added to the same message.
    if (boundary > 0) {
        check.problem = "the surface is not closed: " + std::to_string(boundary) +
                        (boundary == 1 ? " edge belongs" : " edges belong") +
                        " to only one triangle (a hole or an open rim), for example near the point " +
                        pointText(soup.points[boundaryPoint]);
        if (crowded > 0)
            check.problem += "; and " + std::to_string(crowded) + " edges are shared by more than two triangles";
        return check;
    }
    if (crowded > 0) {
        check.problem = "the surface is not manifold: " + std::to_string(crowded) +
                        (crowded == 1 ? " edge is" : " edges are") + " shared by more than two triangles (up to " +
                        std::to_string(crowdedMost) + "), for example near the point " +
                        pointText(soup.points[crowdedPoint]);
        return check;
    }

    // Around every point the triangles must form one fan; two surfaces that
    // only touch at a point do not make one body.
    std::vector<std::vector<int>> around(soup.points.size());
    for (std::size_t f = 0; f < soup.faces.size(); ++f)
        for (int c : soup.faces[f]) around[c].push_back(static_cast<int>(f));
    int pinched = 0, pinchedPoint = -1;
    for (std::size_t v = 0; v < around.size(); ++v) {
        const auto& fan = around[v];
        if (fan.empty()) continue;
        std::unordered_map<int, int> local;
        // Maps each face of the fan to its position, for the union-find.
        for (std::size_t i = 0; i < fan.size(); ++i) local[fan[i]] = static_cast<int>(i);
        UnionFind sets(fan.size());
        // Two faces of the fan are joined when they share an edge from `v`. A proper fan ends up
        // as one group. For example, two cones touching tip to tip give two groups at the tip.
        for (int f : fan)
            for (int c : soup.faces[f]) {
                if (c == static_cast<int>(v)) continue;
                // at() cannot miss, because `uses` was built from these same faces.
                for (const EdgeUse& u : uses.at(edgeKey(static_cast<int>(v), c)))
                    if (local.count(u.face)) sets.join(local[f], local[u.face]);
            }
        int groups = 0;
        for (std::size_t i = 0; i < fan.size(); ++i)
            if (sets.find(static_cast<int>(i)) == static_cast<int>(i)) ++groups;
        // Only the first pinched point is kept, as the example for the message.
        if (groups > 1 && pinched++ == 0) pinchedPoint = static_cast<int>(v);
    }
    if (pinched > 0) {
        check.problem = "the surface is not manifold: " + std::to_string(pinched) +
                        (pinched == 1 ? " point joins" : " points join") +
                        " parts of the surface that only touch there, for example the point " +
                        pointText(soup.points[pinchedPoint]);
        return check;
    }

    // Orient each piece by walking across its edges: two neighbours agree
    // when they run along their common edge in opposite directions.
    const std::size_t faceCount = soup.faces.size();
    std::vector<int> piece(faceCount, -1);
    std::vector<bool> turned(faceCount, false);
    std::vector<int> queue;
    int pieces = 0;
    // Walks each piece from its first unvisited face. `turned` records which faces must be
    // reversed to agree with the start face.
    for (std::size_t start = 0; start < faceCount; ++start) {
        if (piece[start] >= 0) continue;
        piece[start] = pieces;
        queue.assign(1, static_cast<int>(start));
        while (!queue.empty()) {
            const int f = queue.back();
            queue.pop_back();
            for (int k = 0; k < 3; ++k) {
                const int a = soup.faces[f][k], b = soup.faces[f][(k + 1) % 3];
                const auto& list = uses.at(edgeKey(a, b));
                // The closed-surface test above guarantees exactly two uses per edge, so the other
                // entry is the neighbour across it.
                const EdgeUse& mine = list[0].face == f ? list[0] : list[1];
                const EdgeUse& other = list[0].face == f ? list[1] : list[0];
                // Directions as they are after the turns decided so far.
                const bool mineForward = mine.forward != turned[f];
                // Neighbours agree when they cross their common edge in opposite directions. If
                // the neighbour, not yet turned, runs the same way as this face does after its own
                // turn, it must be turned. For example, mine forward and other forward means turn
                // the other.
                const bool wantTurn = (other.forward == mineForward);
                if (piece[other.face] < 0) {
                    piece[other.face] = pieces;
                    turned[other.face] = wantTurn;
                    queue.push_back(other.face);
                } else if (turned[other.face] != wantTurn) {
                    check.problem =
                        "the surface cannot be oriented: it has only one side (like a Moebius strip), found near "
                        "the point " +
                        pointText(soup.points[a]);
                    return check;
                }
            }
        }
        ++pieces;
    }
    // Swapping two corners reverses a triangle's facing.
    for (std::size_t f = 0; f < faceCount; ++f)
        if (turned[f]) {
            std::swap(soup.faces[f][1], soup.faces[f][2]);
            ++check.turnedToAgree;
        }
    check.pieces = pieces;

    // Outwards: each piece must enclose a positive volume.
    std::vector<double> volume(pieces, 0.0);
    // Per-piece volume; its sign tells whether the piece faces outwards.
    for (std::size_t f = 0; f < faceCount; ++f) volume[piece[f]] += faceVolume(soup, soup.faces[f]);
    int largest = 0;
    // The largest piece is chosen by absolute volume, since a piece may still face inwards.
    for (int p = 1; p < pieces; ++p)
        if (std::fabs(volume[p]) > std::fabs(volume[largest])) largest = p;
    // Several pieces are refused unless keepLargestPiece is set. The message names the two largest
    // volumes.
    if (pieces > 1 && !keepLargestPiece) {
        std::vector<double> sizes;
        for (double v : volume) sizes.push_back(std::fabs(v));
        std::sort(sizes.rbegin(), sizes.rend());
        char text[160];
        std::snprintf(text, sizeof text, " (volumes %.4g, %.4g%s)", sizes[0], sizes[1], pieces > 2 ? ", ..." : "");
        check.problem = "the model has " + std::to_string(pieces) + " separate pieces" + text +
                        "; a body is one closed surface (--largest-piece keeps only the largest)";
        return check;
    }
    // Only the largest piece's faces are kept, and keepFaces renumbers the points.
    // `volume[largest]` stays valid for the tests below.
    if (pieces > 1) {
        std::vector<bool> keep(faceCount);
        for (std::size_t f = 0; f < faceCount; ++f) keep[f] = piece[f] == largest;
        check.droppedPieces = pieces - 1;
        keepFaces(soup, keep);
    }
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = soup.points[0][k];
    for (const P3& p : soup.points)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    const double box = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
    const double v = volume[largest];
    // The volume must exceed a billionth of the bounding box's volume. Written as negations, these
    // tests also refuse NaN and a box with no thickness. For example, a 2×2×2 box needs |v| above
    // 8e-9.
    if (!(std::fabs(v) > 1e-9 * box) || !(box > 0)) {
        check.problem = "the surface encloses no volume (it is flat or folded onto itself)";
        return check;
    }
    // A negative volume after the orientation walk means every face points inwards, so all of them
    // are reversed together.
    if (v < 0) {
        for (auto& f : soup.faces) std::swap(f[1], f[2]);
        check.turnedInsideOut = true;
    }
    check.ok = true;
    return check;
}

// Rotations, unlike reflections, keep the faces pointing outwards. Checked: with +x up, (1,0,0)
// goes to (0,1,0); with +z up, (0,0,1) goes to (0,1,0); -y turns half a turn about z. +y leaves
// the points as they are.
void turnUpright(TriangleSoup& soup, int upAxis, int upSign) {
    for (P3& p : soup.points) {
        const P3 q = p;
        // Rotations (determinant +1) that take the given axis to +y.
        if (upAxis == 0)
            p = upSign > 0 ? P3{-q[1], q[0], q[2]} : P3{q[1], -q[0], q[2]};
        else if (upAxis == 2)
            p = upSign > 0 ? P3{q[0], q[2], -q[1]} : P3{q[0], -q[2], q[1]};
        else if (upSign < 0)
            p = P3{-q[0], -q[1], q[2]};
    }
}

// Scales the body to `height`, unless its larger horizontal extent would then exceed maxWidth. It
// centres x and z on 0 and puts the bottom at y = 0. For example, a model 10 tall and 40 wide with
// height 3: 0.3 would make it 12 wide, so the scale becomes 5/40 = 0.125 and the body is 1.25 tall
// and 5 wide.
double placeOnFloor(TriangleSoup& soup, double height, double maxWidth) {
    P3 lo = soup.points[0], hi = soup.points[0];
    for (const P3& p : soup.points)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    double scale = height / (hi[1] - lo[1]);
    const double width = std::max(hi[0] - lo[0], hi[2] - lo[2]);
    if (width * scale > maxWidth) scale = maxWidth / width;
    const double cx = (lo[0] + hi[0]) / 2, cz = (lo[2] + hi[2]) / 2;
    for (P3& p : soup.points) p = {(p[0] - cx) * scale, (p[1] - lo[1]) * scale, (p[2] - cz) * scale};
    return scale;
}

// ---------------------------------------------------------------------------
// Remeshing towards an even edge length (the usual split, collapse, flip and
// tangential smoothing rounds), on OpenMesh's half-edge mesh.

namespace {

// Double-precision points. Status attributes let collapses delete elements for garbage_collection;
// normals serve the flip and smoothing tests.
struct RemeshTraits : public OpenMesh::DefaultTraits {
    typedef OpenMesh::Vec3d Point;
    typedef OpenMesh::Vec3d Normal;
    VertexAttributes(OpenMesh::Attributes::Status | OpenMesh::Attributes::Normal);
    EdgeAttributes(OpenMesh::Attributes::Status);
    HalfedgeAttributes(OpenMesh::Attributes::PrevHalfedge);
    FaceAttributes(OpenMesh::Attributes::Status | OpenMesh::Attributes::Normal);
};
using HalfEdgeMesh = OpenMesh::TriMesh_ArrayKernelT<RemeshTraits>;
using OmPoint = HalfEdgeMesh::Point;

/// Rounds of split, collapse, flip and smoothing.
constexpr int kRemeshRounds = 6;
/// Edges longer than this many target lengths are split, shorter ones collapsed.
constexpr double kSplitAbove = 4.0 / 3.0;
// With a target of 0.4, edges above about 0.533 are split and edges below 0.32 are collapsed. The
// gap between the two stops a split edge from being collapsed again.
constexpr double kCollapseBelow = 4.0 / 5.0;
/// Two triangles meeting at a sharper angle than this (cosine) form a crease
/// that a flip would flatten away.
constexpr double kCreaseCosine = 0.7;

// Unnormalised normal of `f` as if `moved` stood at `to`; its length is twice the triangle's area.
OmPoint faceNormalWith(const HalfEdgeMesh& mesh, HalfEdgeMesh::FaceHandle f, HalfEdgeMesh::VertexHandle moved,
                       const OmPoint& to) {
    OmPoint p[3];
    int i = 0;
    for (auto v : mesh.fv_range(f)) p[i++] = v == moved ? to : mesh.point(v);
    return OpenMesh::cross(p[1] - p[0], p[2] - p[0]);
}

// Repeats passes until no edge is longer than `high`. Each pass takes the edge count first, so
// edges made by its own splits wait for the next pass. Each split is at the midpoint.
void splitLongEdges(HalfEdgeMesh& mesh, double high) {
    for (bool changed = true; changed;) {
        changed = false;
        const std::size_t edges = mesh.n_edges();
        for (std::size_t i = 0; i < edges; ++i) {
            const HalfEdgeMesh::EdgeHandle e(static_cast<int>(i));
            if (mesh.status(e).deleted() || mesh.calc_edge_length(e) <= high) continue;
            const auto h = mesh.halfedge_handle(e, 0);
            const OmPoint mid = (mesh.point(mesh.from_vertex_handle(h)) + mesh.point(mesh.to_vertex_handle(h))) * 0.5;
            mesh.split(e, mid);
            changed = true;
        }
    }
}

/// Whether moving `v` to `to` keeps every triangle around it (except
/// `skipA`, `skipB`) facing as before and every edge from it short enough.
bool moveKeepsShape(const HalfEdgeMesh& mesh, HalfEdgeMesh::VertexHandle v, const OmPoint& to,
                    HalfEdgeMesh::FaceHandle skipA, HalfEdgeMesh::FaceHandle skipB, double high) {
    for (auto w : mesh.vv_range(v))
        if ((mesh.point(w) - to).norm() > high) return false;
    for (auto f : mesh.vf_range(v)) {
        if (f == skipA || f == skipB) continue;
        const OmPoint before = faceNormalWith(mesh, f, v, mesh.point(v));
        const OmPoint after = faceNormalWith(mesh, f, v, to);
        if (OpenMesh::dot(before, after) <= 0.2 * before.norm() * after.norm()) return false;
    }
    return true;
}

// Up to 50 passes, stopping at the first pass without a collapse. Both ends move to the midpoint
// before collapse(h), which removes the from-vertex and keeps the to-vertex. So the survivor ends
// up at the midpoint. Returns how many edges were collapsed.
int collapseShortEdges(HalfEdgeMesh& mesh, double low, double high) {
    int collapsed = 0;
    for (int pass = 0; pass < 50; ++pass) {
        int now = 0;
        for (auto e : mesh.edges()) {
            if (mesh.status(e).deleted() || mesh.calc_edge_length(e) >= low) continue;
            for (int side = 0; side < 2; ++side) {
                const auto h = mesh.halfedge_handle(e, side);
                const auto from = mesh.from_vertex_handle(h), to = mesh.to_vertex_handle(h);
                const OmPoint mid = (mesh.point(from) + mesh.point(to)) * 0.5;
                const auto fa = mesh.face_handle(h), fb = mesh.face_handle(mesh.opposite_halfedge_handle(h));
                // Both halfedge directions are tried. The two faces along the edge are skipped
                // because the collapse removes them.
                if (!mesh.is_collapse_ok(h) || !moveKeepsShape(mesh, from, mid, fa, fb, high) ||
                    !moveKeepsShape(mesh, to, mid, fa, fb, high))
                    continue;
                mesh.set_point(to, mid);
                mesh.collapse(h);
                ++now;
                break;
            }
        }
        collapsed += now;
        if (now == 0) break;
    }
    return collapsed;
}

// Flips an edge when that brings its four vertices closer to valence 6. For edge a–b with opposite
// corners c and d, a and b lose one edge and c and d gain one. For example, valences 7,7,5,5 go
// from a total deviation of 4 to 0, so the edge is flipped.
void equalizeValences(HalfEdgeMesh& mesh) {
    mesh.update_face_normals();
    for (auto e : mesh.edges()) {
        if (mesh.status(e).deleted() || !mesh.is_flip_ok(e)) continue;
        const auto h0 = mesh.halfedge_handle(e, 0), h1 = mesh.halfedge_handle(e, 1);
        const auto a = mesh.to_vertex_handle(h0), b = mesh.to_vertex_handle(h1);
        const auto c = mesh.to_vertex_handle(mesh.next_halfedge_handle(h0));
        const auto d = mesh.to_vertex_handle(mesh.next_halfedge_handle(h1));
        auto off = [&](HalfEdgeMesh::VertexHandle v, int change) {
            return std::abs(static_cast<int>(mesh.valence(v)) + change - 6);
        };
        const int before = off(a, 0) + off(b, 0) + off(c, 0) + off(d, 0);
        const int after = off(a, -1) + off(b, -1) + off(c, 1) + off(d, 1);
        if (after >= before) continue;
        // Keep creases and do not fold: the new pair must face like the old.
        const OmPoint n0 = OpenMesh::cross(mesh.point(a) - mesh.point(b), mesh.point(c) - mesh.point(b));
        const OmPoint n1 = OpenMesh::cross(mesh.point(b) - mesh.point(a), mesh.point(d) - mesh.point(a));
        if (OpenMesh::dot(n0, n1) < kCreaseCosine * n0.norm() * n1.norm()) continue;
        // m0 and m1 are the normals the flipped pair would have. Each must point along the old
        // pair's summed normal, or the flip would fold the surface.
        const OmPoint m0 = OpenMesh::cross(mesh.point(c) - mesh.point(d), mesh.point(a) - mesh.point(d));
        const OmPoint m1 = OpenMesh::cross(mesh.point(d) - mesh.point(c), mesh.point(b) - mesh.point(c));
        const OmPoint old = n0 + n1;
        if (OpenMesh::dot(m0, old) <= 0 || OpenMesh::dot(m1, old) <= 0) continue;
        mesh.flip(e);
    }
}

// Every new position is computed from the old ones before any point moves. Each point goes to its
// neighbours' centre plus its old offset along the normal, so it slides only in the tangent plane
// and the shape is kept.
void smoothTangentially(HalfEdgeMesh& mesh) {
    mesh.update_face_normals();
    mesh.update_vertex_normals();
    std::vector<OmPoint> moved(mesh.n_vertices());
    for (auto v : mesh.vertices()) {
        OmPoint centre(0, 0, 0);
        int n = 0;
        for (auto w : mesh.vv_range(v)) {
            centre += mesh.point(w);
            ++n;
        }
        const OmPoint p = mesh.point(v);
        // A vertex with no neighbours stays where it is.
        if (n == 0) {
            moved[v.idx()] = p;
            continue;
        }
        centre /= n;
        const OmPoint normal = mesh.normal(v);
        // Move towards the neighbours' centre only along the surface.
        moved[v.idx()] = centre + normal * OpenMesh::dot(normal, p - centre);
    }
    for (auto v : mesh.vertices()) mesh.set_point(v, moved[v.idx()]);
}

}  // namespace

// Six rounds of split, collapse, flip and smooth on an OpenMesh copy, then a last split and
// garbage collection. The soup is rebuilt from vertex indices, which garbage collection has made
// consecutive.
void remeshSurface(TriangleSoup& soup, double edgeLength) {
    HalfEdgeMesh mesh;
    std::vector<HalfEdgeMesh::VertexHandle> handles;
    handles.reserve(soup.points.size());
    for (const P3& p : soup.points) handles.push_back(mesh.add_vertex(OmPoint(p[0], p[1], p[2])));
    for (const auto& f : soup.faces) mesh.add_face(handles[f[0]], handles[f[1]], handles[f[2]]);

    const double high = kSplitAbove * edgeLength, low = kCollapseBelow * edgeLength;
    for (int round = 0; round < kRemeshRounds; ++round) {
        splitLongEdges(mesh, high);
        collapseShortEdges(mesh, low, high);
        // Removes the elements the collapses deleted, so the flips and smoothing that follow see
        // only live ones.
        mesh.garbage_collection();
        equalizeValences(mesh);
        smoothTangentially(mesh);
    }
    // Smoothing can stretch an edge again; the last split keeps them all short.
    splitLongEdges(mesh, high);
    // Makes the vertex indices consecutive, so v.idx() can number the soup's points.
    mesh.garbage_collection();

    soup = TriangleSoup();
    for (auto v : mesh.vertices()) {
        const OmPoint& p = mesh.point(v);
        soup.points.push_back({p[0], p[1], p[2]});
    }
    for (auto f : mesh.faces()) {
        std::array<int, 3> face{};
        int i = 0;
        for (auto v : mesh.fv_range(f)) face[i++] = v.idx();
        soup.faces.push_back(face);
    }
}

// ---------------------------------------------------------------------------
// The base.

namespace {

/// Nodes created below this height are pinned by the simulation; a little
/// margin keeps the written (rounded) heights on the same side.
constexpr double kPinHeight = physics::kPinHeight;
// Margin added to the pin height, so that nodes just above it, written rounded, still count as
// pinned.
constexpr double kPinMargin = 0.002;
/// The base is wide enough at this share of the body's width ...
constexpr double kBaseShare = 0.4;
/// ... and flattening stops at this share of the body's height.
constexpr double kBaseMaxHeightShare = 0.1;

}  // namespace

// Flattens nodes onto y = 0 from the lowest up, tracking faces that turn over or vanish and edges
// that shrink. At each gap between node heights with nothing at fault, the footprint's share of
// the body's width and depth is measured. The best cut is kept, and the search ends when the share
// reaches kBaseShare or the height cap is passed. Only that best prefix is then written into the
// soup.
BaseInfo flattenBase(TriangleSoup& soup) {
    const std::size_t n = soup.points.size();
    // Height starts at 0 because placeOnFloor has put the bottom at y = 0.
    double height = 0, xlo = 1e300, xhi = -1e300, zlo = 1e300, zhi = -1e300;
    for (const P3& p : soup.points) {
        height = std::max(height, p[1]);
        xlo = std::min(xlo, p[0]);
        xhi = std::max(xhi, p[0]);
        zlo = std::min(zlo, p[2]);
        zhi = std::max(zhi, p[2]);
    }
    const double bodyWidth = xhi - xlo, bodyDepth = zhi - zlo;

    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return soup.points[a][1] < soup.points[b][1]; });
    std::vector<std::vector<int>> facesOf(n);
    for (std::size_t f = 0; f < soup.faces.size(); ++f)
        for (int c : soup.faces[f]) facesOf[c].push_back(static_cast<int>(f));

    // Flattening node after node from the bottom up; a face is at fault when
    // it turns over or shrinks to (nearly) nothing, an edge when it shrinks
    // to less than a quarter.
    std::vector<P3> flat = soup.points;
    std::vector<bool> pinned(n, false);
    // Stores each verdict, so `badCount` can be updated by the difference when a face or edge is
    // judged again.
    std::vector<char> faceBad(soup.faces.size(), 0);
    std::unordered_map<std::uint64_t, char> edgeBad;
    int badCount = 0;
    auto judgeFace = [&](int f) {
        const auto& t = soup.faces[f];
        const P3 before = cross(sub(soup.points[t[1]], soup.points[t[0]]), sub(soup.points[t[2]], soup.points[t[0]]));
        const P3 after = cross(sub(flat[t[1]], flat[t[0]]), sub(flat[t[2]], flat[t[0]]));
        const bool allFlat = pinned[t[0]] && pinned[t[1]] && pinned[t[2]];
        bool bad;
        // A fully flattened face is part of the base's underside and must point down. A partly
        // flattened face must keep facing the same way and keep at least 5% of its area.
        if (allFlat)
            bad = !(after[1] < 0) || norm(after) < 1e-3 * norm(before);  // must face the floor
        else
            bad = dot(before, after) <= 0 || norm(after) < 0.05 * norm(before);
        badCount += (bad ? 1 : 0) - faceBad[f];
        faceBad[f] = bad;
        for (int k = 0; k < 3; ++k) {
            const int a = t[k], b = t[(k + 1) % 3];
            // Each edge is judged from both of its triangles, but its one map slot holds the
            // latest verdict, so it is counted only once.
            const bool shortEdge = norm(sub(flat[a], flat[b])) < 0.25 * norm(sub(soup.points[a], soup.points[b]));
            char& slot = edgeBad[edgeKey(a, b)];
            badCount += (shortEdge ? 1 : 0) - slot;
            slot = shortEdge;
        }
    };

    BaseInfo best;
    double bestShare = -1;
    int bestCount = 0;
    double blo[2] = {1e300, 1e300}, bhi[2] = {-1e300, -1e300};
    // Flattening may go up to a tenth of the body's height, but never less than the pin height.
    const double cap = std::max(kPinHeight, kBaseMaxHeightShare * height);
    for (std::size_t k = 0; k < n; ++k) {
        const int v = order[k];
        const double y = soup.points[v][1];
        // Nodes the simulation pins anyway are flattened even above the cap.
        const bool mandatory = y < kPinHeight + kPinMargin;
        if (!mandatory && y > cap) break;
        pinned[v] = true;
        flat[v][1] = 0.0;
        for (int f : facesOf[v]) judgeFace(f);
        blo[0] = std::min(blo[0], flat[v][0]);
        bhi[0] = std::max(bhi[0], flat[v][0]);
        blo[1] = std::min(blo[1], flat[v][2]);
        bhi[1] = std::max(bhi[1], flat[v][2]);
        // A cut is possible only in a gap between heights, where the next
        // node stays free: nodes at one height are flattened all or none.
        const double nextHeight = k + 1 == n ? 1e300 : soup.points[order[k + 1]][1];
        // The next node must be above the pin band and more than 1e-6 higher, so the cut lies in a
        // real gap.
        const bool nextFree = nextHeight >= kPinHeight + kPinMargin && nextHeight > y + 1e-6;
        if (!nextFree || badCount > 0) continue;
        // The share is the smaller of the width and depth ratios; a zero extent counts as 1. For
        // example, a body 4 wide and 2 deep on a base 2 by 1.2 gives min(0.5, 0.6) = 0.5, which
        // reaches 0.4 and ends the search.
        const double share = std::min(bodyWidth > 0 ? (bhi[0] - blo[0]) / bodyWidth : 1.0,
                                      bodyDepth > 0 ? (bhi[1] - blo[1]) / bodyDepth : 1.0);
        // Only a strict improvement replaces the best, so with equal shares the lower cut wins.
        if (share > bestShare + 1e-9) {
            bestShare = share;
            bestCount = static_cast<int>(k + 1);
            best.cutHeight = y;
            best.width = bhi[0] - blo[0];
            best.depth = bhi[1] - blo[1];
        }
        if (share >= kBaseShare) break;
    }
    // Without a cut, only the nodes below the pin band are flattened. cutHeight is the height the
    // last of them had before flattening.
    if (bestCount == 0) {
        // No clean cut: flatten what the simulation would pin anyway.
        for (std::size_t k = 0; k < n && soup.points[order[k]][1] < kPinHeight + kPinMargin; ++k) ++bestCount;
        best.cutHeight = bestCount ? soup.points[order[bestCount - 1]][1] : 0.0;
    }
    // Width and depth are recomputed from the nodes actually flattened.
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (int k = 0; k < bestCount; ++k) {
        P3& p = soup.points[order[k]];
        p[1] = 0.0;
        lo[0] = std::min(lo[0], p[0]);
        hi[0] = std::max(hi[0], p[0]);
        lo[1] = std::min(lo[1], p[2]);
        hi[1] = std::max(hi[1], p[2]);
    }
    best.pinnedNodes = bestCount;
    best.width = bestCount ? hi[0] - lo[0] : 0.0;
    best.depth = bestCount ? hi[1] - lo[1] : 0.0;
    return best;
}

// ---------------------------------------------------------------------------
// The gas value, found by simulating.

namespace {

/// Steps of one trial: the inflate ramp reaches full pressure after 71
/// steps; the body has settled well before the end, and the volume is
/// averaged over the last `kSettleWindow` steps.
constexpr int kTrialSteps = 1200;
// The normal trial averages steps 800 to 1199 and the ball test steps 1200 to 1599.
constexpr int kSettleWindow = 400;
/// The settled volume may differ this much from the built volume.
constexpr double kVolumeTolerance = 0.015;
/// The ball test: a ball every 40 steps, as a user holding 'g' might, then time to settle.
constexpr int kBallTestSteps = 1600;
constexpr int kBallEvery = 40;
// With the tests in runTrial, balls are added at steps 40, 80, … 960, 24 in all, leaving 640 steps
// to settle.
constexpr int kBallTestBalls = 25;
/// The shipped balloon: gas 8 for about 15.5 units of volume and edges about 0.4 long.
constexpr double kReferenceGas = 8.0, kReferenceVolume = 15.5, kReferenceEdge = 0.4;

struct Trial {
    // Stays true only while every volume, and every node at the end, is a finite number.
    bool finite = true;
    double settled = 0.0;     ///< mean volume over the settle window
    double smallest = 1e300;  ///< smallest volume after the ramp
    // Set only when the mesh fails to load, which tells a bad mesh apart from one that blows up.
    std::string problem;
};

/// Builds the jellona scene from mesh text through the parser, as the
/// programs do.
std::unique_ptr<Scene> sceneFromText(const std::string& text, std::string& problem) {
    MeshParse mesh = parseMesh(text, "the imported body");
    if (!mesh.body || mesh.body->nodeCount() == 0) {
        problem = "the mesh does not load: " + (mesh.body ? std::string("it has no nodes") : mesh.error);
        return nullptr;
    }
    return std::make_unique<Scene>(kJellonaVariant, std::move(*mesh.body));
}

// False when any node position is not finite or lies beyond `limit` in any coordinate.
bool sceneIsFinite(const Scene& scene, double limit) {
    for (const Node& node : scene.nodes()) {
        const Vec3& p = node.position;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || std::fabs(p.x) > limit ||
            std::fabs(p.y) > limit || std::fabs(p.z) > limit)
            return false;
    }
    return true;
}

// Simulates a copy with the given gas for a fixed number of steps, recording the mean volume over
// the last steps, the smallest volume after step 100, and whether everything stayed finite.
Trial runTrial(const BodyMesh& mesh, float gas, bool balls) {
    Trial trial;
    BodyMesh copy = mesh;
    copy.gas = gas;
    auto scene = sceneFromText(writeMeshText(copy), trial.problem);
    if (!scene) {
        trial.finite = false;
        return trial;
    }
    const int steps = balls ? kBallTestSteps : kTrialSteps;
    // Alone, the body gives the same answer whatever the balls; with balls,
    // they land where they land in a freshly started program.
    if (!balls) scene->removeBall(0);
    double sum = 0;
    for (int s = 0; s < steps; ++s) {
        if (balls && s > 0 && s % kBallEvery == 0 && s / kBallEvery < kBallTestBalls) scene->addBall();
        scene->step();
        const double v = scene->volume;
        if (!std::isfinite(v)) {
            trial.finite = false;
            return trial;
        }
        // The first 100 steps are skipped, so the low volume during the inflate ramp does not
        // count as a collapse.
        if (s >= 100) trial.smallest = std::min(trial.smallest, v);
        if (s >= steps - kSettleWindow) sum += v;
    }
    // A trial whose volume stayed finite can still have nodes flung away; positions beyond ±1000
    // make it fail.
    trial.finite = sceneIsFinite(*scene, 1000.0);
    trial.settled = sum / kSettleWindow;
    return trial;
}

std::string gasText(double gas) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", gas);
    return text;
}

// Mean over the triangles' sides. On a closed surface each edge is counted exactly twice, so this
// equals the mean edge length. With no faces, the balloon's edge is used.
double meanEdge(const BodyMesh& mesh) {
    double total = 0;
    int count = 0;
    for (const auto& f : mesh.faces)
        for (int k = 0; k < 3; ++k) {
            const P3& a = mesh.nodes[f[k]];
            const P3& b = mesh.nodes[f[(k + 1) % 3]];
            total += norm(sub(a, b));
            ++count;
        }
    return count ? total / count : kReferenceEdge;
}

}  // namespace

// Finds a gas value, or tests a given one, against the built volume. A search first brackets the
// value by doubling or halving, then bisects on a log scale. The result is rounded to three
// digits, retested, and finally given the ball test. Any failure sets `problem` and returns with
// ok false.
GasChoice chooseGas(const BodyMesh& mesh, float fixedGas) {
    GasChoice choice;
    TriangleSoup soup{mesh.nodes, mesh.faces};
    // The target is the volume the mesh is built with.
    choice.builtVolume = enclosedVolume(soup);
    const double target = choice.builtVolume;

    auto ratioAt = [&](double gas, Trial& trial) {
        trial = runTrial(mesh, static_cast<float>(gas), false);
        ++choice.probes;
        // A trial that does not stay finite gives NaN, which stops the bracketing and bisection
        // loops.
        return trial.finite ? trial.settled / target : std::numeric_limits<double>::quiet_NaN();
    };

    Trial trial;
    double gas;
    if (fixedGas > 0) {
        gas = fixedGas;
        ratioAt(gas, trial);
        if (!trial.finite) {
            choice.problem = trial.problem.empty() ? "with gas " + gasText(fixedGas) + " the body does not stay finite"
                                                   : trial.problem;
            return choice;
        }
    } else {
        // Tension per unit length grows as the edges get shorter, and the gas
        // needed grows with the size of the body: start from the balloon's value.
        gas = kReferenceGas * std::pow(target / kReferenceVolume, 2.0 / 3.0) * (kReferenceEdge / meanEdge(mesh));
        double r = ratioAt(gas, trial);
        // Only a mesh that does not load sets a problem; a body that blows up is handled by the
        // bracketing below.
        if (!trial.problem.empty()) {
            choice.problem = trial.problem;
            return choice;
        }
        double lo = 0, hi = 0, rlo = 0, rhi = 0;
        // Bracket the built volume: too little gas lets the body sag, too
        // much blows it up; a trial that does not stay finite counts as
        // neither and ends the search.
        for (int i = 0; i < 12 && std::isfinite(r) && (lo == 0 || hi == 0); ++i) {
            if (r < 1) {
                lo = gas;
                rlo = r;
                if (hi == 0) {
                    gas *= 2;
                    r = ratioAt(gas, trial);
                }
            } else {
                hi = gas;
                rhi = r;
                if (lo == 0) {
                    gas /= 2;
                    r = ratioAt(gas, trial);
                }
            }
        }
        if (!std::isfinite(r)) {
            choice.problem =
                "the body does not stay finite with gas " + gasText(gas) +
                " while inflating; its triangles may be too small or too thin (import with a larger --edge)";
            return choice;
        }
        if (lo == 0 || hi == 0) {
            choice.problem = "no gas value between " + gasText(gas / 4096) + " and " + gasText(gas) +
                             " inflates the body to its built volume";
            return choice;
        }
        // Bisection on a log scale.
        gas = std::fabs(rlo - 1) < std::fabs(rhi - 1) ? lo : hi;
        r = std::fabs(rlo - 1) < std::fabs(rhi - 1) ? rlo : rhi;
        // Up to 14 geometric-mean trials, stopping once the volume is within 1.5%. For example, lo
        // 8 and hi 16 give a middle of about 11.3.
        for (int i = 0; i < 14 && std::fabs(r - 1) > kVolumeTolerance; ++i) {
            const double mid = std::sqrt(lo * hi);
            const double rm = ratioAt(mid, trial);
            if (!std::isfinite(rm)) {
                choice.problem = "the body does not stay finite with gas " + gasText(mid);
                return choice;
            }
            (rm < 1 ? lo : hi) = mid;
            gas = mid;
            r = rm;
        }
        ratioAt(gas, trial);  // the trial of the value chosen, for the figures
    }
    // Three significant digits are plenty; the trial is repeated with the
    // value as it will be written.
    char text[32];
    // For example, 11.3137 becomes "11.3". A searched value is tried again at that rounding; a
    // given value was tried as it was given.
    std::snprintf(text, sizeof text, "%.3g", gas);
    choice.gas = std::strtof(text, nullptr);
    if (fixedGas <= 0) ratioAt(choice.gas, trial);
    if (!trial.finite) {
        choice.problem = "the body does not stay finite with gas " + std::string(text);
        return choice;
    }
    choice.settledVolume = trial.settled;

    // Balls landing on light nodes are what makes a fine mesh blow up.
    const Trial withBalls = runTrial(mesh, choice.gas, true);
    ++choice.probes;
    // The body fails if it blows up, or if its smallest volume after the ramp falls below a fifth
    // of the built volume.
    if (!withBalls.finite || withBalls.smallest < 0.2 * target) {
        choice.problem = std::string("the body ") + (withBalls.finite ? "collapses" : "does not stay finite") +
                         " when balls land on it: its nodes are too light (import with a larger --edge)";
        return choice;
    }
    choice.ballTest = true;
    choice.ok = true;
    return choice;
}

// ---------------------------------------------------------------------------
// The command.

namespace {

const char* const kImportUsage =
    "usage: wobble mesh import MODEL -o OUT.mesh [--up AXIS] [--height H] [--edge L] [--gas G]\n"
    "                          [--largest-piece]\n"
    "Turns a closed model (OBJ, STL in ASCII or binary, PLY, and the other formats Assimp\n"
    "reads) into a body for the programs: welded, checked, oriented outwards, upright\n"
    "on the floor on a flat pinned base, remeshed to even springs, with a gas value\n"
    "found by simulating.\n"
    "  --up        the model's up axis: x, y, z, -x, -y or -z (default z for STL, else y)\n"
    "  --height    height of the body in model units (default 3, as the balloon; a wide\n"
    "              model is made smaller so that it is at most 5 wide)\n"
    "  --edge      spring length to remesh to (default 0.4, as the balloon's); 0 keeps\n"
    "              the model's own triangles\n"
    "  --gas       use this gas value instead of searching for one (it is still tested)\n"
    "  --largest-piece  keep only the largest piece of a model made of several\n";

constexpr double kDefaultHeight = 3.0;
constexpr double kMaxWidth = 5.0;
constexpr double kDefaultEdge = 0.4;
/// Shorter springs make nodes too light for ball contacts, however the gas is chosen.
constexpr double kMinEdge = 0.15;

// The name is lowercased, so "BALL.STL" matches ".stl".
bool hasSuffix(std::string name, const std::string& suffix) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Refuses empty text, trailing characters such as "0.4x", and values outside [lo, hi]. NaN also
// fails, because both of its comparisons are false.
bool parseNumber(const char* text, double lo, double hi, double& value) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (!*text || *end || !(v >= lo && v <= hi)) return false;
    value = v;
    return true;
}

// Writes to "name.part" and renames it over `name` only once all of the text is written and the
// file is closed. On failure it removes the part file and reports the reason from errno.
bool writeFileAtomically(const std::string& name, const std::string& text, std::string& error) {
    const std::string temp = name + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0 ||
        std::rename(temp.c_str(), name.c_str()) != 0) {
        error = "cannot write " + name + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Parses the arguments by hand: usage errors return 2, a refused model returns 1 with "nothing was
// written", and success returns 0. The order is read, weld, check and orient, stand upright and
// scale, remesh and check again, flatten the base, choose gas, write. Each step prints one line.
int meshImportCommand(int argc, char** argv) {
    std::string input, output;
    int upAxis = -1, upSign = 1;
    double height = kDefaultHeight, edge = kDefaultEdge, gasValue = 0;
    bool largestPiece = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kImportUsage;
            return 0;
        }
        if (arg == "--largest-piece") {
            largestPiece = true;
            continue;
        }
        const bool takesValue =
            arg == "-o" || arg == "--output" || arg == "--up" || arg == "--height" || arg == "--edge" || arg == "--gas";
        if (!takesValue) {
            // The first word not starting with '-' is the model; any later one is an unknown
            // argument.
            if (input.empty() && !arg.empty() && arg[0] != '-') {
                input = arg;
                continue;
            }
            std::cerr << "wobble mesh import: unknown argument '" << arg << "'\n" << kImportUsage;
            return 2;
        }
        if (i + 1 >= argc) {
            std::cerr << "wobble mesh import: " << arg << " needs a value\n";
            return 2;
        }
        const std::string value = argv[++i];
        auto bad = [&](const char* what) {
            std::cerr << "wobble mesh import: " << arg << " needs " << what << ", not '" << value << "'\n";
            return 2;
        };
        if (arg == "-o" || arg == "--output") {
            output = value;
        } else if (arg == "--up") {
            std::string axis = value;
            // The sign resets with each --up, and a leading '+' is accepted just as no sign is.
            upSign = 1;
            if (!axis.empty() && (axis[0] == '-' || axis[0] == '+')) {
                upSign = axis[0] == '-' ? -1 : 1;
                axis.erase(0, 1);
            }
            if (axis == "x")
                upAxis = 0;
            else if (axis == "y")
                upAxis = 1;
            else if (axis == "z")
                upAxis = 2;
            else
                return bad("x, y, z, -x, -y or -z");
        } else if (arg == "--height") {
            if (!parseNumber(value.c_str(), 0.5, 8.0, height)) return bad("a height from 0.5 to 8");
        } else if (arg == "--edge") {
            // Accepts 0, which keeps the triangles, or a length from kMinEdge up to 2; 0.1 is
            // refused.
            if (!parseNumber(value.c_str(), 0.0, 2.0, edge) || (edge > 0 && edge < kMinEdge))
                return bad("0 or a length from 0.15 to 2 (shorter springs make the nodes too light)");
        } else {
            if (!parseNumber(value.c_str(), 1e-3, 1e5, gasValue)) return bad("a positive gas value");
        }
    }
    if (input.empty() || output.empty()) {
        std::cerr << (input.empty() ? "wobble mesh import: which model?\n"
                                    : "wobble mesh import: -o OUT.mesh is missing\n")
                  << kImportUsage;
        return 2;
    }
    auto refuse = [&](const std::string& what) {
        std::cerr << "wobble mesh import: " << input << ": " << what << "\nnothing was written\n";
        return 1;
    };

    TriangleSoup soup;
    std::string error;
    if (!readModelFile(input, soup, error)) {
        std::cerr << "wobble mesh import: " << error << "\nnothing was written\n";
        return 1;
    }
    // The triangle count before welding, for the report.
    const std::size_t readTriangles = soup.faces.size();
    double diagonal = 0;
    {
        P3 lo = soup.points[0], hi = soup.points[0];
        for (const P3& p : soup.points)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        diagonal = norm(sub(hi, lo));
    }
    // Points closer than a millionth of the model's size are one point.
    const WeldResult weld = weldPoints(soup, 1e-6 * diagonal);
    std::printf("read %s: %zu triangles; %zu points after welding", input.c_str(), readTriangles, soup.points.size());
    if (weld.droppedDegenerate || weld.droppedDuplicates)
        std::printf(" (%d triangles without area and %d repeated ones dropped)", weld.droppedDegenerate,
                    weld.droppedDuplicates);
    std::printf("\n");

    // The surface is checked and oriented before any rotation or scaling.
    const BodyCheck check = makeClosedBody(soup, largestPiece);
    if (!check.ok) return refuse(check.problem);
    std::printf("closed and manifold%s; %d triangles turned to agree with their neighbours%s\n",
                check.droppedPieces ? (", largest of " + std::to_string(check.pieces) + " pieces kept").c_str() : "",
                check.turnedToAgree, check.turnedInsideOut ? ", then all turned to face outwards" : "");

    // Without --up, z is up for files ending in .stl and y for the rest.
    if (upAxis < 0) upAxis = hasSuffix(input, ".stl") ? 2 : 1;
    turnUpright(soup, upAxis, upSign);
    const double scale = placeOnFloor(soup, height, kMaxWidth);
    {
        double top = 0, w = 0, d = 0;
        for (const P3& p : soup.points) {
            top = std::max(top, p[1]);
            w = std::max(w, std::fabs(p[0]));
            d = std::max(d, std::fabs(p[2]));
        }
        // The body is centred on x and z, so twice the largest |x| and |z| give its width and
        // depth.
        std::printf("upright with %s%c up, scaled by %.4g: %.3g tall, %.3g wide, %.3g deep\n", upSign < 0 ? "-" : "+",
                    "xyz"[upAxis], scale, top, 2 * w, 2 * d);
    }

    // Remeshing comes after scaling, so `edge` is a length in the final units. The result is
    // checked again without dropping pieces.
    if (edge > 0) {
        remeshSurface(soup, edge);
        const BodyCheck again = makeClosedBody(soup, false);
        if (!again.ok) return refuse("remeshing broke the surface: " + again.problem);
        std::printf("remeshed to springs about %.3g long: %zu nodes, %zu triangles\n", edge, soup.points.size(),
                    soup.faces.size());
    }

    // The base is made after remeshing, so its pinned nodes are the nodes that will be written.
    const BaseInfo base = flattenBase(soup);
    std::printf("base: %d pinned nodes, %.3g wide and %.3g deep (flattened up to height %.3g)\n", base.pinnedNodes,
                base.width, base.depth, base.cutHeight);
    // Fewer than three pinned nodes give no stable footing; it is a note, and the import goes on.
    if (base.pinnedNodes < 3)
        std::printf("note: the body stands on %d pinned node%s and may tip over; another --up may suit it better\n",
                    base.pinnedNodes, base.pinnedNodes == 1 ? "" : "s");

    BodyMesh body;
    body.nodes = soup.points;
    body.faces = soup.faces;
    // A gas value of 0, the default, means search.
    const GasChoice gas = chooseGas(body, static_cast<float>(gasValue));
    if (!gas.ok) return refuse(gas.problem);
    body.gas = gas.gas;
    std::printf(
        "gas %.6g%s: the body settles at volume %.4g (built %.4g) and stays finite with %d balls landing on it\n",
        static_cast<double>(gas.gas), gasValue > 0 ? " (given)" : " (found by simulating)", gas.settledVolume,
        gas.builtVolume, kBallTestBalls);

    // The only write, reached after every step has succeeded.
    if (!writeFileAtomically(output, writeMeshText(body), error)) {
        std::cerr << "wobble mesh import: " << error << "\n";
        return 1;
    }
    std::printf("wrote %s\n", output.c_str());
    return 0;
}
