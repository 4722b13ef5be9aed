// Remeshing towards an even edge length: the usual rounds of splitting,
// collapsing, flipping and tangential smoothing.

#include "model/import/Remesh.h"

// OpenMesh's property arrays append default-constructed (uninitialised)
// points, which GCC reports once inlined; nothing of ours reads them.
// (Clang, which builds the page, has no such warning.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <cstdlib>
#include <vector>

namespace {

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
constexpr double kCollapseBelow = 4.0 / 5.0;
/// Two triangles meeting at a sharper angle than this (cosine) form a crease
/// that a flip would flatten away.
constexpr double kCreaseCosine = 0.7;

/// A collapse is tried this many times over all edges at the most; each
/// pass collapses only edges whose neighbours allow it, so a few passes
/// reach every edge that can go.
constexpr int kCollapsePasses = 50;
/// A move must leave each neighbouring triangle's normal within this
/// cosine of where it pointed (about 78 degrees): a sharper turn folds the
/// surface.
constexpr double kLeastNormalCosineAfterMove = 0.2;

OmPoint faceNormalWith(const HalfEdgeMesh& mesh, HalfEdgeMesh::FaceHandle f, HalfEdgeMesh::VertexHandle moved,
                       const OmPoint& to) {
    OmPoint p[3];
    int i = 0;
    for (auto v : mesh.fv_range(f)) p[i++] = v == moved ? to : mesh.point(v);
    return OpenMesh::cross(p[1] - p[0], p[2] - p[0]);
}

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
        if (OpenMesh::dot(before, after) <= kLeastNormalCosineAfterMove * before.norm() * after.norm()) return false;
    }
    return true;
}

int collapseShortEdges(HalfEdgeMesh& mesh, double low, double high) {
    int collapsed = 0;
    for (int pass = 0; pass < kCollapsePasses; ++pass) {
        int now = 0;
        for (auto e : mesh.edges()) {
            if (mesh.status(e).deleted() || mesh.calc_edge_length(e) >= low) continue;
            for (int side = 0; side < 2; ++side) {
                const auto h = mesh.halfedge_handle(e, side);
                const auto from = mesh.from_vertex_handle(h), to = mesh.to_vertex_handle(h);
                const OmPoint mid = (mesh.point(from) + mesh.point(to)) * 0.5;
                const auto fa = mesh.face_handle(h), fb = mesh.face_handle(mesh.opposite_halfedge_handle(h));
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
        const OmPoint m0 = OpenMesh::cross(mesh.point(c) - mesh.point(d), mesh.point(a) - mesh.point(d));
        const OmPoint m1 = OpenMesh::cross(mesh.point(d) - mesh.point(c), mesh.point(b) - mesh.point(c));
        const OmPoint old = n0 + n1;
        if (OpenMesh::dot(m0, old) <= 0 || OpenMesh::dot(m1, old) <= 0) continue;
        mesh.flip(e);
    }
}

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
        mesh.garbage_collection();
        equalizeValences(mesh);
        smoothTangentially(mesh);
    }
    // Smoothing can stretch an edge again; the last split keeps them all short.
    splitLongEdges(mesh, high);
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
