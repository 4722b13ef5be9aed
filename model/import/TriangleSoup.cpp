/*
 * Implements the geometry the import stages share: bounding boxes, point text for messages, signed
 * volumes, mean edge length, and compacting a soup down to chosen faces.
 */
#include "model/import/TriangleSoup.h"

#include <algorithm>
#include <cstdio>

Box boundsOf(const std::vector<P3>& points) {
    Box box;
    if (points.empty()) return box;
    box.lo = box.hi = points[0];
    for (const P3& p : points)
        for (int k = 0; k < 3; ++k) {
            box.lo[k] = std::min(box.lo[k], p[k]);
            box.hi[k] = std::max(box.hi[k], p[k]);
        }
    return box;
}

std::string pointText(const P3& p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.6g, %.6g, %.6g)", p[0], p[1], p[2]);
    return text;
}

double faceVolume(const TriangleSoup& soup, const std::array<int, 3>& f) {
    // The triple product over 6 is the volume of the tetrahedron with the origin. Summed over a
    // closed surface, the origin's position cancels out.
    return dot(soup.points[f[0]], cross(soup.points[f[1]], soup.points[f[2]])) / 6.0;
}

double enclosedVolume(const TriangleSoup& soup) {
    double v = 0.0;
    for (const auto& f : soup.faces) v += faceVolume(soup, f);
    return v;
}

double meanEdgeLength(const TriangleSoup& soup) {
    double total = 0;
    for (const auto& f : soup.faces)
        for (int k = 0; k < 3; ++k) total += norm(sub(soup.points[f[k]], soup.points[f[(k + 1) % 3]]));
    // Each face counts its own three edges, so an edge shared by two faces is counted twice.
    return soup.faces.empty() ? 0.0 : total / (3.0 * soup.faces.size());
}

void keepFaces(TriangleSoup& soup, const std::vector<bool>& keep) {
    std::vector<std::array<int, 3>> faces;
    for (std::size_t f = 0; f < soup.faces.size(); ++f)
        if (keep[f]) faces.push_back(soup.faces[f]);
    // Points are renumbered in the order kept faces first use them, and points no kept face uses
    // are dropped. `keep` needs one flag per face.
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
