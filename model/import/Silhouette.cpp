/*
 * Measures how well a body keeps its outline. windowAround fixes one square window from the
 * as-built positions. silhouettesOf rasterises each finite face's front (x across, y up) and side
 * (z across, y up) projections into two grids inside that window. overlap scores two grids as
 * intersection over union. shapeKept uses the same window for the built and the current positions,
 * so the two grids line up cell for cell.
 */
#include "model/import/Silhouette.h"

#include <algorithm>
#include <cmath>

SilhouetteWindow windowAround(const std::vector<Vec3>& positions, float margin) {
    SilhouetteWindow w;
    if (positions.empty()) return w;
    Vec3 lo = positions[0], hi = positions[0];
    for (const Vec3& p : positions) {
        lo.setMin(p);
        hi.setMax(p);
    }
    w.centreX = (lo.x + hi.x) / 2;
    w.centreY = (lo.y + hi.y) / 2;
    w.centreZ = (lo.z + hi.z) / 2;
    // Half the largest extent, widened by margin: extents 2, 4 and 1 with margin 1.5 give half = 4
    // * 1.5 / 2 = 3.
    w.half = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) * margin / 2;
    // A single point, all-equal positions or a NaN extent leave half at 0 or NaN, so it falls back
    // to 1 and the scale in silhouettesOf stays finite.
    if (!(w.half > 0)) w.half = 1;
    return w;
}

namespace {

/// Covers the cells whose centres lie in the triangle (u, v) of grid units.
void fill(std::vector<char>& grid, int cells, const double u[3], const double v[3]) {
    // Twice the signed area. Its sign follows the winding, so the edge test below works for either
    // orientation. A zero-area or NaN triangle covers nothing.
    const double area = (u[1] - u[0]) * (v[2] - v[0]) - (u[2] - u[0]) * (v[1] - v[0]);
    if (!(std::fabs(area) > 0)) return;
    // The cell range is the triangle's bounding box clamped to the grid, so faces partly outside
    // the window only fill their visible cells.
    const int i0 = std::max(0, static_cast<int>(std::floor(std::min({u[0], u[1], u[2]}))));
    const int i1 = std::min(cells - 1, static_cast<int>(std::ceil(std::max({u[0], u[1], u[2]}))));
    const int j0 = std::max(0, static_cast<int>(std::floor(std::min({v[0], v[1], v[2]}))));
    const int j1 = std::min(cells - 1, static_cast<int>(std::ceil(std::max({v[0], v[1], v[2]}))));
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const double x = i + 0.5, y = j + 0.5;
            bool inside = true;
            for (int k = 0; k < 3 && inside; ++k) {
                const int n = (k + 1) % 3;
                const double edge = (u[n] - u[k]) * (y - v[k]) - (v[n] - v[k]) * (x - u[k]);
                // A centre is inside when it lies on the area's side of every edge. A centre
                // exactly on an edge counts as inside.
                inside = edge * area >= 0;
            }
            if (inside) grid[static_cast<std::size_t>(j) * cells + i] = 1;
        }
}

}  // namespace

Silhouettes silhouettesOf(const std::vector<Vec3>& positions, const std::vector<Body::Face>& faces,
                          const SilhouetteWindow& w, int cells) {
    Silhouettes s;
    s.cells = cells;
    s.front.assign(static_cast<std::size_t>(cells) * cells, 0);
    s.side.assign(s.front.size(), 0);
    // Grid cells per model unit: a window with half 3 and 200 cells gives 200 / 6 ≈ 33.3.
    const double scale = cells / (2.0 * w.half);
    for (const Body::Face& f : faces) {
        double fu[3], su[3], v[3];
        const int corners[3] = {f.a, f.b, f.c};
        bool finite = true;
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = positions[corners[k]];
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            fu[k] = (p.x - w.centreX + w.half) * scale;
            su[k] = (p.z - w.centreZ + w.half) * scale;
            v[k] = (p.y - w.centreY + w.half) * scale;
        }
        // A face with a non-finite corner is skipped whole, so it cannot spread NaN into the cell
        // bounds in fill.
        if (!finite) continue;
        fill(s.front, cells, fu, v);
        fill(s.side, cells, su, v);
    }
    return s;
}

double overlap(const std::vector<char>& a, const std::vector<char>& b) {
    long both = 0, either = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    // Two empty outlines score 0, not 1.
    return either ? static_cast<double>(both) / static_cast<double>(either) : 0.0;
}

ShapeKept shapeKept(const Body& body, const std::vector<Vec3>& now) {
    const SilhouetteWindow w = windowAround(body.positions);
    const Silhouettes built = silhouettesOf(body.positions, body.faces, w);
    const Silhouettes later = silhouettesOf(now, body.faces, w);
    return {overlap(built.front, later.front), overlap(built.side, later.side)};
}
