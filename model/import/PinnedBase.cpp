// Flattening the bottom of the body onto the floor.

#include "model/import/PinnedBase.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "sim/Physics.h"

namespace {

/// Nodes created below this height are pinned by the simulation; a little
/// margin keeps the written (rounded) heights on the same side.
constexpr double kPinHeight = physics::kPinHeight;
constexpr double kPinMargin = 0.002;
/// The base is wide enough at this share of the body's width ...
constexpr double kBaseShare = 0.4;
/// ... and flattening stops at this share of the body's height.
constexpr double kBaseMaxHeightShare = 0.1;
/// A triangle lying in the base must keep this share of its area: less is
/// a sliver the pressure cannot push.
constexpr double kLeastFlatAreaShare = 1e-3;
/// A triangle leaning on the base must keep this share of its area ...
constexpr double kLeastLeaningAreaShare = 0.05;
/// ... and each edge this share of its length, or its spring goes slack.
constexpr double kLeastEdgeShare = 0.25;
/// Nodes closer in height than this are at one height: all flattened or none.
constexpr double kSameHeight = 1e-6;
/// A cut must widen the base by more than this share to be worth more nodes.
constexpr double kWiderShare = 1e-9;

/// Flattening node after node from the bottom up, and what it breaks: a
/// face is at fault when it turns over or shrinks to (nearly) nothing, an
/// edge when it shrinks too much.
class Flattening {
public:
    explicit Flattening(const TriangleSoup& soup) : soup_(soup), flat_(soup.points), pinned_(soup.points.size()) {
        facesOf_.resize(soup.points.size());
        faceBad_.assign(soup.faces.size(), 0);
        for (std::size_t f = 0; f < soup.faces.size(); ++f)
            for (int c : soup.faces[f]) facesOf_[c].push_back(static_cast<int>(f));
    }
    /// Puts node `v` on the floor and judges the faces around it again.
    void pin(int v) {
        pinned_[v] = true;
        flat_[v][1] = 0.0;
        for (int f : facesOf_[v]) judgeFace(f);
    }
    /// Whether no face or edge is at fault now.
    bool sound() const { return badCount_ == 0; }
    const P3& flatPoint(int v) const { return flat_[v]; }

private:
    void judgeFace(int f) {
        const auto& t = soup_.faces[f];
        const P3& a0 = soup_.points[t[0]];
        const P3 before = cross(sub(soup_.points[t[1]], a0), sub(soup_.points[t[2]], a0));
        const P3 after = cross(sub(flat_[t[1]], flat_[t[0]]), sub(flat_[t[2]], flat_[t[0]]));
        const bool inBase = pinned_[t[0]] && pinned_[t[1]] && pinned_[t[2]];
        const bool bad = inBase ? !(after[1] < 0) || norm(after) < kLeastFlatAreaShare * norm(before)  // faces down
                                : dot(before, after) <= 0 || norm(after) < kLeastLeaningAreaShare * norm(before);
        badCount_ += (bad ? 1 : 0) - faceBad_[f];
        faceBad_[f] = bad;
        for (int k = 0; k < 3; ++k) {
            const int a = t[k], b = t[(k + 1) % 3];
            const bool shrunk =
                norm(sub(flat_[a], flat_[b])) < kLeastEdgeShare * norm(sub(soup_.points[a], soup_.points[b]));
            char& slot = edgeBad_[edgeKey(a, b)];
            badCount_ += (shrunk ? 1 : 0) - slot;
            slot = shrunk;
        }
    }

    const TriangleSoup& soup_;
    std::vector<P3> flat_;
    std::vector<bool> pinned_;
    std::vector<std::vector<int>> facesOf_;
    std::vector<char> faceBad_;
    std::unordered_map<std::uint64_t, char> edgeBad_;
    int badCount_ = 0;
};

/// How many of the lowest nodes (in `order`) make the widest sound base.
int bestCut(const TriangleSoup& soup, const std::vector<int>& order) {
    const Box body = boundsOf(soup.points);
    const double cap = std::max(kPinHeight, kBaseMaxHeightShare * body.hi[1]);
    Flattening flattening(soup);
    Box base{{1e300, 0, 1e300}, {-1e300, 0, -1e300}};
    double bestShare = -1;
    int best = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int v = order[k];
        const double y = soup.points[v][1];
        if (y >= kPinHeight + kPinMargin && y > cap) break;
        flattening.pin(v);
        for (int axis : {0, 2}) {
            base.lo[axis] = std::min(base.lo[axis], flattening.flatPoint(v)[axis]);
            base.hi[axis] = std::max(base.hi[axis], flattening.flatPoint(v)[axis]);
        }
        // A cut is possible only in a gap between heights, where the next
        // node stays free.
        const double nextHeight = k + 1 == order.size() ? 1e300 : soup.points[order[k + 1]][1];
        const bool nextFree = nextHeight >= kPinHeight + kPinMargin && nextHeight > y + kSameHeight;
        if (!nextFree || !flattening.sound()) continue;
        const double share = std::min(body.size(0) > 0 ? base.size(0) / body.size(0) : 1.0,
                                      body.size(2) > 0 ? base.size(2) / body.size(2) : 1.0);
        if (share > bestShare + kWiderShare) {
            bestShare = share;
            best = static_cast<int>(k + 1);
        }
        if (share >= kBaseShare) break;
    }
    if (best > 0) return best;
    // No clean cut: flatten what the simulation would pin anyway.
    while (best < static_cast<int>(order.size()) && soup.points[order[best]][1] < kPinHeight + kPinMargin) ++best;
    return best;
}

}  // namespace

BaseInfo flattenBase(TriangleSoup& soup) {
    std::vector<int> order(soup.points.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return soup.points[a][1] < soup.points[b][1]; });
    BaseInfo base;
    base.pinnedNodes = bestCut(soup, order);
    if (base.pinnedNodes == 0) return base;
    base.cutHeight = soup.points[order[base.pinnedNodes - 1]][1];
    std::vector<P3> flattened;
    for (int k = 0; k < base.pinnedNodes; ++k) {
        soup.points[order[k]][1] = 0.0;
        flattened.push_back(soup.points[order[k]]);
    }
    const Box box = boundsOf(flattened);
    base.width = box.size(0);
    base.depth = box.size(2);
    return base;
}
