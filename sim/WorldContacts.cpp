// What a world of several bodies, obstacles or friction adds to the step:
// each body's own gas, the obstacles met by the nodes and the balls,
// the floor met as a surface with friction, the bodies meeting each
// other's skin, and skins that tear. A world of one body pinned to the
// floor has none of it, and steps as the programs do.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "sim/Physics.h"
#include "sim/World.h"

namespace {

constexpr int kBlock = 8;  ///< elements per block of the step's loops (see StepView)

}  // namespace

bool World::hasContacts() const {
    if (setup_.contacts == ContactModel::Continuous) return true;
    if (ranges_.size() > 1 || !setup_.obstacles.empty() || setup_.friction > 0.0f) return true;
    // A free body meets the floor as a surface (see meetFloor).
    const Placement& only = setup_.placements[0];
    return setup_.bodies[0].material.burstStrain > 0.0f || meetsItself(0) || !only.pinned;
}

bool World::meetsItself(int b) const {
    return setup_.placements[b].selfContact || tuning_.terms.gas == 0.0f || tornAt_[b] >= 0;
}

void World::meetContacts() {
    // The ledger measures what the contacts took, and what tearing let out.
    bool meets = setup_.placements.size() > 1;
    for (int b = 0; b < bodyCount(); ++b) meets = meets || meetsItself(b);
    const bool measure = ledgerOn_ && (meets || !setup_.obstacles.empty() || setup_.friction > 0.0f);
    const double energy = measure ? measureEnergies(nullptr).total() : 0.0;
    if (!setup_.obstacles.empty()) meetObstacles();
    meetFloor();
    meetBodies();
    if (measure) ledger_.flows.contacts += energy - measureEnergies(nullptr).total();
    tearSkins();
}

// Every free node inside an obstacle is put back on its surface and loses
// its speed into it, with friction along it (obstacles cannot be moved).
void World::meetObstacles() {
    const StepView& v = view_;
    const double now = time_ + substepTime();
    const float dt = substepTime();
    placed_.clear();
    for (const Obstacle& o : setup_.obstacles) placed_.push_back(o.placedAt(now));
    for (int i = 0; i < nodeCount(); ++i) {
        Float4 &p = v.position[i], &u = v.velocity[i];
        if (p.w == 0.0f) continue;  // pinned
        for (const Obstacle::Placed& placed : placed_) {
            const Obstacle& o = *placed.obstacle;
            if (!placed.near({p.x, p.y, p.z}) || !placed.contains({p.x, p.y, p.z})) continue;
            const Obstacle::Surface s = placed.surfaceAt({p.x, p.y, p.z});
            if (!(s.distance < 0.0f)) continue;
            p.x = p.x - s.normal.x * s.distance;
            p.y = p.y - s.normal.y * s.distance;
            p.z = p.z - s.normal.z * s.distance;
            const Vec3 moving = o.velocityAt(now);
            const float ux = u.x, uy = u.y, uz = u.z;
            physics::meetSurface(u.x, u.y, u.z, moving.x, moving.y, moving.z, s.normal.x, s.normal.y, s.normal.z, 0.0f,
                                 setup_.friction);
            physics::undoSlide(p.x, p.y, p.z, u.x - ux, u.y - uy, u.z - uz, s.normal.x, s.normal.y, s.normal.z, dt);
        }
    }
}

// A node that went below the floor in this substep is put back on it: the
// floor's bounce in the node loop turns a node's speed only once it is
// below, and a free body resting on the floor would sink into it step by
// step. Still moving down, it loses its speed into the floor as at an
// obstacle; one the bounce turned (moving up now) loses speed along the
// floor by Coulomb friction: at most the friction times the change of its
// vertical speed, which kept kRestitution of itself.
void World::meetFloor() {
    const StepView& v = view_;
    const float change = 1.0f + 1.0f / physics::kRestitution;
    const float dt = substepTime();
    for (int i = 0; i < nodeCount(); ++i) {
        Float4& p = v.position[i];
        Float4& u = v.velocity[i];
        if (p.w == 0.0f || !(p.y < 0.0f)) continue;
        p.y = 0.0f;
        const float ux = u.x, uz = u.z;
        if (!(u.y > 0.0f)) {
            physics::meetSurface(u.x, u.y, u.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, setup_.friction);
        } else {
            const float slide = std::sqrt(u.x * u.x + u.z * u.z);
            const float held = setup_.friction * change * u.y;
            const float keep = slide > held ? (slide - held) / slide : 0.0f;
            u.x = u.x * keep;
            u.z = u.z * keep;
        }
        physics::undoSlide(p.x, p.y, p.z, u.x - ux, 0.0f, u.z - uz, 0.0f, 1.0f, 0.0f, dt);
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
        const Vec3 moving = o.velocityAt(now);
        physics::meetSurface(ball.velocity.x, ball.velocity.y, ball.velocity.z, moving.x, moving.y, moving.z,
                             s.normal.x, s.normal.y, s.normal.z, physics::kRestitution, setup_.friction);
    }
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
    const StepView& v = view_;
    const float cell = 2.0f * largestContactRadius_;
    if (!(cell > 0.0f)) return;

    // Only nodes within reach of another body's bounds can meet it (or any
    // node of a body that meets itself): bodies apart cost one pass over
    // their nodes, bodies pressed together only the nodes where they touch.
    // The reach is twice the cell, so a node a contact pushes on within
    // this pass stays in it.
    const float reach = 2.0f * cell;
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
    auto inside = [this](int b, const Float4& p) {
        const float* box = &boxes_[6 * std::size_t(b)];
        return p.x >= box[0] && p.y >= box[1] && p.z >= box[2] && p.x <= box[3] && p.y <= box[4] && p.z <= box[5];
    };
    mayMeet_.assign(std::size_t(bodies) * std::size_t(bodies), 0);
    for (int b = 0; b < bodies; ++b)
        for (int c = 0; c < bodies; ++c) {
            const float *x = &boxes_[6 * std::size_t(b)], *y = &boxes_[6 * std::size_t(c)];
            const bool overlap =
                b == c ? meetsItself(b)
                       : x[0] <= y[3] && y[0] <= x[3] && x[1] <= y[4] && y[1] <= x[4] && x[2] <= y[5] && y[2] <= x[5];
            mayMeet_[std::size_t(b) * std::size_t(bodies) + std::size_t(c)] = overlap;
        }
    meeting_.clear();
    for (int b = 0; b < bodies; ++b) {
        const char* partners = &mayMeet_[std::size_t(b) * std::size_t(bodies)];
        bool some = false;
        for (int c = 0; c < bodies; ++c) some = some || partners[c];
        if (!some) continue;  // a body apart from every other
        const BodyRange& r = ranges_[b];
        for (int i = r.firstNode; i < r.firstNode + r.nodeCount; ++i) {
            bool near = false;
            for (int c = 0; c < bodies && !near; ++c) near = partners[c] && (c == b || inside(c, v.position[i]));
            if (near) meeting_.push_back(i);
        }
    }
    if (meeting_.empty()) return;

    auto coordinate = [cell](float value) { return static_cast<std::int64_t>(std::floor(value / cell)); };
    auto key = [](std::int64_t x, std::int64_t y, std::int64_t z) {
        const auto c = [](std::int64_t value) { return static_cast<std::uint64_t>(value + (1 << 20)) & 0x1fffff; };
        return c(x) | c(y) << 21 | c(z) << 42;
    };
    std::size_t tableSize = 1;
    while (tableSize < 2 * meeting_.size() + 1) tableSize *= 2;
    const std::size_t mask = tableSize - 1;
    auto slot = [mask](std::uint64_t k) { return static_cast<std::size_t>((k * 0x9e3779b97f4a7c15ull) >> 17) & mask; };
    // The nodes filed by slot, each slot's in node order (a counting sort).
    slotOf_.resize(meeting_.size());
    cellStart_.assign(tableSize + 1, 0);
    for (std::size_t k = 0; k < meeting_.size(); ++k) {
        const Float4& p = v.position[meeting_[k]];
        slotOf_[k] = slot(key(coordinate(p.x), coordinate(p.y), coordinate(p.z)));
        ++cellStart_[slotOf_[k] + 1];
    }
    for (std::size_t s = 0; s < tableSize; ++s) cellStart_[s + 1] += cellStart_[s];
    filed_.resize(meeting_.size());
    for (std::size_t k = 0; k < meeting_.size(); ++k) filed_[cellStart_[slotOf_[k]]++] = meeting_[k];
    for (std::size_t s = tableSize; s > 0; --s) cellStart_[s] = cellStart_[s - 1];
    cellStart_[0] = 0;

    for (const int j : meeting_) {
        Float4 &pj = v.position[j], &uj = v.velocity[j];
        const int bj = bodyOfNode_[j];
        const std::int64_t cx = coordinate(pj.x), cy = coordinate(pj.y), cz = coordinate(pj.z);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const std::size_t s = slot(key(cx + dx, cy + dy, cz + dz));
                    for (std::size_t e = cellStart_[s]; e < cellStart_[s + 1]; ++e) {
                        const int i = filed_[e];
                        if (i >= j) continue;  // each pair once, from its higher node
                        const int bi = bodyOfNode_[i];
                        if (bi == bj) {
                            if (!meetsItself(bj)) continue;
                            // Nodes near each other as built are the skin itself.
                            const Vec3 &a = body_.positions[i], &b = body_.positions[j];
                            const float reach = 2.0f * (contactRadii_[i] + contactRadii_[j]);
                            if (a.distanceSquared(b) < reach * reach) continue;
                        }
                        Float4 &pi = v.position[i], &ui = v.velocity[i];
                        const float inverseI = pi.w != 0.0f ? 1.0f / ui.w : 0.0f;
                        const float inverseJ = pj.w != 0.0f ? 1.0f / uj.w : 0.0f;
                        physics::SphereContact c;
                        if (!physics::meetSpheres(pi.x, pi.y, pi.z, ui.x, ui.y, ui.z, inverseI, contactRadii_[i], pj.x,
                                                  pj.y, pj.z, uj.x, uj.y, uj.z, inverseJ, contactRadii_[j],
                                                  setup_.friction, c))
                            continue;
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
                // The gas goes out, and with it what it and the outside
                // pressure held of the energy.
                if (ledgerOn_) ledger_.flows.escaped += pressureEnergyOf(b);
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
            w.insides_[b] = w.tornAt_[b] >= 0 ? 0.0f : w.insidePressureOf(b);  // a torn body has no pressure forces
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
        const float outside = physics::outsidePressure(w.outsideFactor(), v.faceCy[f]);
        const float share = physics::pressureShare(w.insides_[b], outside, v.faceArea[f]);
        force = Float4{v.faceNx[f] * share, v.faceNy[f] * share, v.faceNz[f] * share, 0.0f};
    }
}
