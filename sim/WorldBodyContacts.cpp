// Bodies meeting each other's skin, and a skin meeting itself.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "sim/Physics.h"
#include "sim/World.h"

/// The grid the meeting nodes are filed under: cells of side `cell`, hashed
/// into a table of `mask + 1` slots.
struct World::CellGrid {
    float cell;
    std::size_t mask;

    std::int64_t coordinate(float value) const { return static_cast<std::int64_t>(std::floor(value / cell)); }
    static std::uint64_t key(std::int64_t x, std::int64_t y, std::int64_t z) {
        const auto c = [](std::int64_t value) { return static_cast<std::uint64_t>(value + (1 << 20)) & 0x1fffff; };
        return c(x) | c(y) << 21 | c(z) << 42;
    }
    std::size_t slot(std::uint64_t k) const {
        return static_cast<std::size_t>((k * 0x9e3779b97f4a7c15ull) >> 17) & mask;
    }
    /// The slot of the cell at (x, y, z), in cells.
    std::size_t slot(std::int64_t x, std::int64_t y, std::int64_t z) const { return slot(key(x, y, z)); }
    /// The slot of the cell holding `p`.
    std::size_t slotOf(const Float4& p) const { return slot(coordinate(p.x), coordinate(p.y), coordinate(p.z)); }
};

bool World::meetsItself(int b) const {
    return setup_.placements[b].selfContact || tuning_.terms.gas == 0.0f || tornAt_[b] >= 0;
}

// The bodies meet as spheres about their nodes (contactRadii_): a skin is
// a shell of overlapping spheres, closed to another body's nodes however
// the two slide or turn. The nodes are filed under the cells of a grid; a
// node meets those of the 27 cells about its own with a lower number, in
// node order, cell by cell: the same on every thread count. A body that
// folds onto itself meets its own nodes too, those that were built far
// enough apart not to touch as built.
void World::meetBodies() {
    const int bodies = bodyCount();
    bool any = bodies > 1;
    for (int b = 0; b < bodies; ++b) any = any || meetsItself(b);
    if (!any) return;
    const float cell = 2.0f * largestContactRadius_;
    if (!(cell > 0.0f)) return;

    // Only nodes within reach of another body's bounds can meet it (or any
    // node of a body that meets itself): bodies apart cost one pass over
    // their nodes, bodies pressed together only the nodes where they touch.
    // The reach is twice the cell, so a node a contact pushes on within
    // this pass stays in it.
    boundBodies(2.0f * cell);
    pairBodiesThatMayMeet();
    listMeetingNodes();
    if (meeting_.empty()) return;
    std::size_t tableSize = 1;
    while (tableSize < 2 * meeting_.size() + 1) tableSize *= 2;
    const CellGrid grid{cell, tableSize - 1};
    fileMeetingNodes(grid);
    meetNearbyNodes(grid);
}

// Each body's bounds, widened by `reach` on every side, into boxes_.
void World::boundBodies(float reach) {
    const StepView& v = view_;
    const int bodies = bodyCount();
    boxes_.assign(6 * std::size_t(bodies), 0.0f);
    for (int b = 0; b < bodies; ++b) {
        float* box = &boxes_[6 * std::size_t(b)];
        box[0] = box[1] = box[2] = std::numeric_limits<float>::infinity();
        box[3] = box[4] = box[5] = -std::numeric_limits<float>::infinity();
        const BodyRange& r = ranges_[b];
        for (int i = r.firstNode; i < r.firstNode + r.nodeCount; ++i) {
            const Float4& p = v.position[i];
            box[0] = std::min(box[0], p.x);
            box[1] = std::min(box[1], p.y);
            box[2] = std::min(box[2], p.z);
            box[3] = std::max(box[3], p.x);
            box[4] = std::max(box[4], p.y);
            box[5] = std::max(box[5], p.z);
        }
        for (int k = 0; k < 3; ++k) {
            box[k] -= reach;
            box[k + 3] += reach;
        }
    }
}

bool World::insideBounds(int b, const Float4& p) const {
    const float* box = &boxes_[6 * std::size_t(b)];
    return p.x >= box[0] && p.y >= box[1] && p.z >= box[2] && p.x <= box[3] && p.y <= box[4] && p.z <= box[5];
}

// Which pairs of bodies may meet: their bounds overlap, or it is a body
// with itself that meets itself.
void World::pairBodiesThatMayMeet() {
    const int bodies = bodyCount();
    mayMeet_.assign(std::size_t(bodies) * std::size_t(bodies), 0);
    for (int b = 0; b < bodies; ++b)
        for (int c = 0; c < bodies; ++c) {
            const float *x = &boxes_[6 * std::size_t(b)], *y = &boxes_[6 * std::size_t(c)];
            const bool overlap =
                b == c ? meetsItself(b)
                       : x[0] <= y[3] && y[0] <= x[3] && x[1] <= y[4] && y[1] <= x[4] && x[2] <= y[5] && y[2] <= x[5];
            mayMeet_[std::size_t(b) * std::size_t(bodies) + std::size_t(c)] = overlap;
        }
}

// The nodes within the bounds of a body theirs may meet, in node order.
void World::listMeetingNodes() {
    const StepView& v = view_;
    const int bodies = bodyCount();
    meeting_.clear();
    for (int b = 0; b < bodies; ++b) {
        const char* partners = &mayMeet_[std::size_t(b) * std::size_t(bodies)];
        bool some = false;
        for (int c = 0; c < bodies; ++c) some = some || partners[c];
        if (!some) continue;  // a body apart from every other
        const BodyRange& r = ranges_[b];
        for (int i = r.firstNode; i < r.firstNode + r.nodeCount; ++i) {
            bool near = false;
            for (int c = 0; c < bodies && !near; ++c) near = partners[c] && (c == b || insideBounds(c, v.position[i]));
            if (near) meeting_.push_back(i);
        }
    }
}

// The meeting nodes filed by slot, each slot's in node order (a counting sort).
void World::fileMeetingNodes(const CellGrid& grid) {
    const StepView& v = view_;
    const std::size_t tableSize = grid.mask + 1;
    slotOf_.resize(meeting_.size());
    cellStart_.assign(tableSize + 1, 0);
    for (std::size_t k = 0; k < meeting_.size(); ++k) {
        slotOf_[k] = grid.slotOf(v.position[meeting_[k]]);
        ++cellStart_[slotOf_[k] + 1];
    }
    for (std::size_t s = 0; s < tableSize; ++s) cellStart_[s + 1] += cellStart_[s];
    filed_.resize(meeting_.size());
    for (std::size_t k = 0; k < meeting_.size(); ++k) filed_[cellStart_[slotOf_[k]]++] = meeting_[k];
    for (std::size_t s = tableSize; s > 0; --s) cellStart_[s] = cellStart_[s - 1];
    cellStart_[0] = 0;
}

// Every meeting node meets the lower-numbered nodes filed in the 27 cells
// about its own.
void World::meetNearbyNodes(const CellGrid& grid) {
    const StepView& v = view_;
    for (const int j : meeting_) {
        const Float4& pj = v.position[j];
        const std::int64_t cx = grid.coordinate(pj.x), cy = grid.coordinate(pj.y), cz = grid.coordinate(pj.z);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const std::size_t s = grid.slot(cx + dx, cy + dy, cz + dz);
                    for (std::size_t e = cellStart_[s]; e < cellStart_[s + 1]; ++e) {
                        const int i = filed_[e];
                        if (i >= j) continue;  // each pair once, from its higher node
                        if (mayTouch(i, j)) meetNodes(i, j);
                    }
                }
    }
}

// Nodes of two bodies may touch; nodes of one only if it meets itself and
// they were built apart: nodes near each other as built are the skin itself.
bool World::mayTouch(int i, int j) const {
    const int bi = bodyOfNode_[i], bj = bodyOfNode_[j];
    if (bi != bj) return true;
    if (!meetsItself(bj)) return false;
    const Vec3 &a = body_.positions[i], &b = body_.positions[j];
    const float reach = 2.0f * (contactRadii_[i] + contactRadii_[j]);
    return !(a.distanceSquared(b) < reach * reach);
}

// Nodes i and j meet as spheres (physics::meetSpheres): moved apart and
// their speeds towards each other taken away, with friction.
void World::meetNodes(int i, int j) {
    const StepView& v = view_;
    Float4 &pi = v.position[i], &ui = v.velocity[i];
    Float4 &pj = v.position[j], &uj = v.velocity[j];
    const float inverseI = pi.w != 0.0f ? 1.0f / ui.w : 0.0f;
    const float inverseJ = pj.w != 0.0f ? 1.0f / uj.w : 0.0f;
    physics::SphereContact c;
    if (!physics::meetSpheres({pi.x, pi.y, pi.z, ui.x, ui.y, ui.z, inverseI}, contactRadii_[i],
                              {pj.x, pj.y, pj.z, uj.x, uj.y, uj.z, inverseJ}, contactRadii_[j], setup_.friction, c))
        return;
    pi.x = pi.x + c.move1x;
    pi.y = pi.y + c.move1y;
    pi.z = pi.z + c.move1z;
    pj.x = pj.x + c.move2x;
    pj.y = pj.y + c.move2y;
    pj.z = pj.z + c.move2z;
    ui.x = ui.x + c.dv1x;
    ui.y = ui.y + c.dv1y;
    ui.z = ui.z + c.dv1z;
    uj.x = uj.x + c.dv2x;
    uj.y = uj.y + c.dv2y;
    uj.z = uj.z + c.dv2z;
}
