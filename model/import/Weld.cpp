// Welding a model's corners into one surface, in one order whatever the
// order of the file: the first stage after reading, whoever read the file
// (Assimp on the desktop, the page's parsers in the browser).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <unordered_map>

#include "model/import/ModelReader.h"

namespace {

/// The cell size of welding with a tolerance of 0: points must be equal.
constexpr double kSmallestWeldCell = 1e-12;

/// Joins every point to the first earlier point within `tolerance`; returns
/// each point's new number. Points are sorted into cells of the
/// tolerance's size, so only a cell and its neighbours are searched.
std::vector<int> joinClosePoints(TriangleSoup& soup, double tolerance, WeldResult& result) {
    const double cell = tolerance > 0 ? tolerance : kSmallestWeldCell;
    auto cellOf = [&](const P3& p) {
        return std::array<long long, 3>{static_cast<long long>(std::floor(p[0] / cell)),
                                        static_cast<long long>(std::floor(p[1] / cell)),
                                        static_cast<long long>(std::floor(p[2] / cell))};
    };
    auto cellKey = [](const std::array<long long, 3>& c) {
        std::uint64_t h = 1469598103934665603ull;  // FNV-1a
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
        if (found >= 0) ++result.mergedPoints;
        target[i] = found >= 0 ? found : static_cast<int>(kept.size());
        if (found < 0) {
            cells[cellKey(c)].push_back(target[i]);
            kept.push_back(p);
        }
    }
    soup.points.swap(kept);
    return target;
}

/// Renumbers the corners and drops triangles that lost a corner or are
/// listed again, in any rotation of their corners.
void dropBrokenFaces(TriangleSoup& soup, const std::vector<int>& target, WeldResult& result) {
    std::map<std::array<int, 3>, int> seen;
    std::vector<bool> keep(soup.faces.size(), true);
    for (std::size_t f = 0; f < soup.faces.size(); ++f) {
        auto& face = soup.faces[f];
        for (int& c : face) c = target[c];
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
    keepFaces(soup, keep);
}

/// One order for the same surface however the file lists it: points by
/// their coordinates, each face starting at its smallest corner (which
/// keeps its orientation), faces in the order of their corners. Model
/// writers list triangles in varying order, and every later stage must give
/// the same body for the same model.
void sortSurface(TriangleSoup& soup) {
    std::vector<int> byPlace(soup.points.size());
    std::iota(byPlace.begin(), byPlace.end(), 0);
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
        std::rotate(face.begin(), std::min_element(face.begin(), face.end()), face.end());
    }
    std::sort(soup.faces.begin(), soup.faces.end());
}

}  // namespace

WeldResult weldPoints(TriangleSoup& soup, double tolerance) {
    WeldResult result;
    const std::vector<int> target = joinClosePoints(soup, tolerance, result);
    dropBrokenFaces(soup, target, result);
    sortSurface(soup);
    return result;
}

WeldResult weldModel(TriangleSoup& soup) {
    return weldPoints(soup, kWeldShareOfSize * boundsOf(soup.points).diagonal());
}

bool checkTriangles(const std::string& fileName, const TriangleSoup& soup, std::string& error) {
    for (const P3& p : soup.points)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            error = fileName + " has a point that is not a finite number";
            return false;
        }
    if (soup.faces.empty()) {
        error = fileName + " has no triangles (a body needs a closed surface)";
        return false;
    }
    return true;
}
