#pragma once

// The surface every stage of the import works on, and the little geometry
// the stages share.

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using P3 = std::array<double, 3>;

/// Triangles as read from a model file: points and corner numbers.
struct TriangleSoup {
    std::vector<P3> points;
    std::vector<std::array<int, 3>> faces;
};

inline P3 sub(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline P3 cross(const P3& a, const P3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double dot(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(const P3& a) { return std::sqrt(dot(a, a)); }

/// An axis-aligned box around points.
struct Box {
    P3 lo{0, 0, 0}, hi{0, 0, 0};
    /// Extent along axis k.
    double size(int k) const { return hi[k] - lo[k]; }
    double diagonal() const { return norm(sub(hi, lo)); }
    double volume() const { return size(0) * size(1) * size(2); }
};
/// The box around `points` (all zero when there are none).
Box boundsOf(const std::vector<P3>& points);

/// "(x, y, z)" with six significant digits, for messages.
std::string pointText(const P3& p);

/// One key for the undirected edge between points a and b.
inline std::uint64_t edgeKey(int a, int b) {
    const auto lo = static_cast<std::uint64_t>(a < b ? a : b), hi = static_cast<std::uint64_t>(a < b ? b : a);
    return lo << 32 | hi;
}

/// Signed volume of the tetrahedron of face `f` and the origin.
double faceVolume(const TriangleSoup& soup, const std::array<int, 3>& f);
/// Enclosed volume of a closed surface; positive when its triangles run
/// counter-clockwise seen from outside.
double enclosedVolume(const TriangleSoup& soup);
/// Mean length of the triangles' edges (0 without triangles).
double meanEdgeLength(const TriangleSoup& soup);

/// Keeps only the triangles flagged in `keep` and the points they use.
void keepFaces(TriangleSoup& soup, const std::vector<bool>& keep);
