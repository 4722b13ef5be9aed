// What a world of several bodies, obstacles or friction adds to the step:
// each body's own gas, the obstacles met by the nodes and the balls,
// friction at the floor, the bodies meeting each other's skin, and skins
// that tear. A world of one body on the floor has none of it, and steps as
// the programs do.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/Physics.h"
#include "sim/World.h"

namespace {

constexpr int kBlock = 8;  ///< elements per block of the step's loops (see StepView)

/// How far behind another body's face a node is still taken back out: it
/// has passed the skin within the substep. A share of the face's longest
/// edge; deeper, it is inside the other body for good.
constexpr float kPassedShare = 0.5f;

}  // namespace

bool World::hasContacts() const {
    if (ranges_.size() > 1 || !setup_.obstacles.empty() || setup_.friction > 0.0f) return true;
    return setup_.bodies[0].material.burstStrain > 0.0f || setup_.placements[0].selfContact;
}

void World::meetContacts() {
    if (!setup_.obstacles.empty()) meetObstacles();
    if (setup_.friction > 0.0f) meetFloorFriction();
    meetBodies();
    tearSkins();
}

// Every free node inside an obstacle is put back on its surface and loses
// its speed into it, with friction along it (obstacles cannot be moved).
void World::meetObstacles() {
    const StepView& v = view_;
    const double now = time_ + substepTime();
    for (int i = 0; i < nodeCount(); ++i) {
        Float4 &p = v.position[i], &u = v.velocity[i];
        if (p.w == 0.0f) continue;  // pinned
        for (const Obstacle& o : setup_.obstacles) {
            const Obstacle::Surface s = o.surfaceAt({p.x, p.y, p.z}, now);
            if (!(s.distance < 0.0f)) continue;
            p.x = p.x - s.normal.x * s.distance;
            p.y = p.y - s.normal.y * s.distance;
            p.z = p.z - s.normal.z * s.distance;
            physics::meetSurface(u.x, u.y, u.z, o.velocity.x, o.velocity.y, o.velocity.z, s.normal.x, s.normal.y,
                                 s.normal.z, 0.0f, setup_.friction);
        }
    }
}

// A node that bounced off the floor in this substep (below it and moving
// up) loses speed along the floor by Coulomb friction: at most the friction
// times the change of its vertical speed, which kept kRestitution of itself.
void World::meetFloorFriction() {
    const StepView& v = view_;
    const float change = 1.0f + 1.0f / physics::kRestitution;
    for (int i = 0; i < nodeCount(); ++i) {
        const Float4& p = v.position[i];
        Float4& u = v.velocity[i];
        if (p.w == 0.0f || !(p.y < 0.0f) || !(u.y > 0.0f)) continue;
        const float slide = std::sqrt(u.x * u.x + u.z * u.z);
        const float held = setup_.friction * change * u.y;
        const float keep = slide > held ? (slide - held) / slide : 0.0f;
        u.x = u.x * keep;
        u.z = u.z * keep;
    }
}

void World::ballMeetsObstacles(Node& ball, float radius) {
    const double now = time_ + substepTime();
    for (const Obstacle& o : setup_.obstacles) {
        const Obstacle::Surface s = o.surfaceAt(ball.position, now);
        const float depth = s.distance - radius;
        if (!(depth < 0.0f)) continue;
        ball.position.set(ball.position.x - s.normal.x * depth, ball.position.y - s.normal.y * depth,
                          ball.position.z - s.normal.z * depth);
        // A ball bounces off an obstacle as off the floor.
        physics::meetSurface(ball.velocity.x, ball.velocity.y, ball.velocity.z, o.velocity.x, o.velocity.y,
                             o.velocity.z, s.normal.x, s.normal.y, s.normal.z, physics::kRestitution, setup_.friction);
    }
}

// Each body's nodes against the other bodies' faces (and their own, for a
// body that folds onto itself), found through a grid of cells: the faces
// are filed under every cell their box (grown by the skin's thickness)
// touches, and a node looks only at its own cell's. One node at a time, in
// node order, face after face: the same on every thread count.
void World::meetBodies() {
    const int bodies = bodyCount();
    bool any = bodies > 1;
    for (const Placement& p : setup_.placements) any = any || p.selfContact;
    if (!any) return;
    const StepView& v = view_;
    const float thickness = kContactThickness;
    // The cell: the longest edge and the thickness on both sides, so a node
    // near a face shares a cell with it.
    const float cell = faceReach_ / 2.0f + 2.0f * thickness;
    auto key = [cell](float x, float y, float z, int dx, int dy, int dz) {
        const auto c = [cell](float value, int d) {
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(value / cell)) + d + (1 << 20)) &
                   0x1fffff;
        };
        return c(x, dx) | c(y, dy) << 21 | c(z, dz) << 42;
    };
    // Every face under the cells of its box, by a hash into a fixed table:
    // a table entry may hold faces of other cells too, which the exact test
    // turns away.
    std::size_t tableSize = 1;
    while (tableSize < static_cast<std::size_t>(2 * triangleCount() + 1)) tableSize *= 2;
    const std::size_t mask = tableSize - 1;
    auto slot = [mask](std::uint64_t k) { return static_cast<std::size_t>((k * 0x9e3779b97f4a7c15ull) >> 17) & mask; };
    std::vector<std::pair<std::size_t, int>> filed;
    filed.reserve(static_cast<std::size_t>(triangleCount()) * 2);
    std::vector<int> bodyOfFace(static_cast<std::size_t>(triangleCount()));
    for (int b = 0; b < bodies; ++b)
        for (int f = ranges_[b].firstFace; f < ranges_[b].firstFace + ranges_[b].faceCount; ++f) bodyOfFace[f] = b;
    for (int f = 0; f < triangleCount(); ++f) {
        const Body::Face& face = body_.faces[f];
        const Float4 &a = v.position[face.a], &b = v.position[face.b], &c = v.position[face.c];
        const float lo[3] = {std::min({a.x, b.x, c.x}) - thickness, std::min({a.y, b.y, c.y}) - thickness,
                             std::min({a.z, b.z, c.z}) - thickness};
        const float hi[3] = {std::max({a.x, b.x, c.x}) + thickness, std::max({a.y, b.y, c.y}) + thickness,
                             std::max({a.z, b.z, c.z}) + thickness};
        const int nx = int(std::floor(hi[0] / cell) - std::floor(lo[0] / cell));
        const int ny = int(std::floor(hi[1] / cell) - std::floor(lo[1] / cell));
        const int nz = int(std::floor(hi[2] / cell) - std::floor(lo[2] / cell));
        if (nx > 4 || ny > 4 || nz > 4) continue;  // a face blown far out of shape: not one to meet
        for (int i = 0; i <= nx; ++i)
            for (int j = 0; j <= ny; ++j)
                for (int k = 0; k <= nz; ++k) filed.push_back({slot(key(lo[0], lo[1], lo[2], i, j, k)), f});
    }
    std::stable_sort(filed.begin(), filed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::size_t> start(tableSize + 1, 0);
    for (const auto& [s, f] : filed) ++start[s + 1];
    for (std::size_t s = 0; s < tableSize; ++s) start[s + 1] += start[s];

    for (int b = 0; b < bodies; ++b) {
        const bool self = setup_.placements[b].selfContact;
        for (int i = ranges_[b].firstNode; i < ranges_[b].firstNode + ranges_[b].nodeCount; ++i) {
            Float4 &p = v.position[i], &u = v.velocity[i];
            if (p.w == 0.0f) continue;  // pinned: nothing moves it
            const std::size_t s = slot(key(p.x, p.y, p.z, 0, 0, 0));
            for (std::size_t e = start[s]; e < start[s + 1]; ++e) {
                const int f = filed[e].second;
                if (bodyOfFace[f] == b && !self) continue;
                const Body::Face& face = body_.faces[f];
                if (face.a == i || face.b == i || face.c == i) continue;
                const int corners[3] = {face.a, face.b, face.c};
                physics::FaceCorner corner[3];
                float longest = 0.0f;
                for (int k = 0; k < 3; ++k) {
                    const Float4 &q = v.position[corners[k]], &w = v.velocity[corners[k]];
                    corner[k] = {q.x, q.y, q.z, w.x, w.y, w.z, w.w, q.w != 0.0f};
                }
                for (int k = 0; k < 3; ++k) {
                    const physics::FaceCorner &x = corner[k], &y = corner[(k + 1) % 3];
                    longest = std::max(longest, physics::safeSqrt(physics::lengthSquared(x.x - y.x, x.y - y.y, x.z - y.z)));
                }
                physics::FaceContact c;
                if (!physics::meetSkin(p.x, p.y, p.z, u.x, u.y, u.z, 1.0f / u.w, thickness, kPassedShare * longest,
                                       corner, setup_.friction, c))
                    continue;
                p.x = c.cx;
                p.y = c.cy;
                p.z = c.cz;
                if (!(c.impulse > 0.0f)) continue;
                u.x = u.x + c.dvx;
                u.y = u.y + c.dvy;
                u.z = u.z + c.dvz;
                for (int k = 0; k < 3; ++k) {
                    if (!corner[k].free) continue;
                    Float4& w = v.velocity[corners[k]];
                    w.x = w.x - c.nx * c.cornerSpeed[k] + c.tx * c.cornerSlide[k];
                    w.y = w.y - c.ny * c.cornerSpeed[k] + c.ty * c.cornerSlide[k];
                    w.z = w.z - c.nz * c.cornerSpeed[k] + c.tz * c.cornerSlide[k];
                }
            }
        }
    }
}

// A body whose material tears (a burst strain above 0) loses its gas once
// an edge spring is stretched past the strain: the step at which it tore
// is kept, and its pressure forces are none from then on.
void World::tearSkins() {
    const StepView& v = view_;
    for (int b = 0; b < bodyCount(); ++b) {
        const float strain = setup_.bodies[b].material.burstStrain;
        if (!(strain > 0.0f) || tornAt_[b] >= 0) continue;
        const float factor = 1.0f + strain;
        const float rest = setup_.bodies[b].material.restLengthFactor;
        for (int s = ranges_[b].firstSpring; s < ranges_[b].firstSpring + ranges_[b].springCount; ++s) {
            const Body::Link& l = body_.springs[s];
            const Float4 &a = v.position[l.a], &c = v.position[l.b];
            const float length = physics::safeSqrt(physics::lengthSquared(a.x - c.x, a.y - c.y, a.z - c.z));
            // The spring's built length from its rest length and the material's share.
            const float built = l.restLength / rest;
            if (length > built * factor) {
                tornAt_[b] = steps_ + 1;
                break;
            }
        }
    }
}

// Several bodies: every part's faces and springs; part 0 then sums each
// body's volume in face order once every part's faces are done, and each
// part gives its faces the pressure forces of their body's gas. A torn
// body's inside pressure is the outside's: no pressure forces.
void World::bodyPressures(World& w, Part& part) {
    const StepView& v = w.view_;
    const unsigned round = w.forcesRound_;
    const int parts = static_cast<int>(w.parts_.size());
    w.kernels_->faceGeometry(v, part.faces);
    w.kernels_->springForces(v, part.springs);
    if (&part != &w.parts_[0]) {
        w.facesDone_.fetch_add(1, std::memory_order_release);
        w.facesDone_.notify_all();
        WorkerPool::waitFor(w.volumeRound_, round);
    } else {
        WorkerPool::waitFor(w.facesDone_, round * unsigned(parts - 1));
        for (int b = 0; b < w.bodyCount(); ++b) {
            const BodyRange& r = w.ranges_[b];
            float sum = 0.0f;
            for (int f = r.firstFace; f < r.firstFace + r.faceCount; ++f) sum = sum + v.faceVolume[f];
            if (b == 0)
                w.volume = sum;
            else
                w.others_[b - 1].volume = sum;
            w.insides_[b] = w.insidePressureOf(b);
        }
        w.volumeRound_.store(round, std::memory_order_release);
        w.volumeRound_.notify_all();
    }
    const int last = std::min(part.faces.last * kBlock, v.faceCount);
    int b = 0;
    for (int f = part.faces.first * kBlock; f < last; ++f) {
        while (f >= w.ranges_[b].firstFace + w.ranges_[b].faceCount) ++b;
        Float4& force = v.faceForce[f];
        if (w.tornAt_[b] >= 0) {
            force = Float4{0.0f, 0.0f, 0.0f, 0.0f};
            continue;
        }
        const float outside = physics::outsidePressure(w.variant_->outsideFactor, v.faceCy[f]);
        const float share = physics::pressureShare(w.insides_[b], outside, v.faceArea[f]);
        force = Float4{v.faceNx[f] * share, v.faceNy[f] * share, v.faceNz[f] * share, 0.0f};
    }
}
