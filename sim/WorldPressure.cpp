// The forces phase: every spring's force and every face's geometry, the
// volume summed from the faces, the gas pressure it gives and the faces'
// pressure forces; the inflate ramp; and skins that tear, letting their
// gas out.

#include <algorithm>
#include <atomic>

#include "sim/Physics.h"
#include "sim/World.h"

// Moves `pressure` one step towards the bound the inflate flag selects. The
// comparisons and the step are in double; the result is stored as a float,
// so the pressure overshoots each bound by at most one step.
void World::rampPressure() { pressure = nextPressure(); }

float World::nextPressure() const {
    double p = pressure;
    if (inflating) {
        if (p < kUpperPressure) p += variant_->pressureStep;
    } else {
        if (p > kLowerPressure) p -= variant_->pressureStep;
    }
    return static_cast<float>(p);
}

// Every face's geometry and share of the volume, and every spring's force,
// from the positions; the volume, summed in face order by part 0 beside its
// springs as the faces' parts finish them; then, with the gas pressure it
// gives, the faces' pressure forces.
void World::forces(World& world, Part& part) {
    // A torn body has no pressure forces: the path of several bodies knows tears.
    if (world.ranges_.size() > 1 || world.tornAt_[0] >= 0) {
        bodyPressures(world, part);
        return;
    }
    const StepView& v = world.view_;
    const unsigned round = world.forcesRound_;
    const int parts = static_cast<int>(world.parts_.size());
    world.kernels_->faceGeometry(v, part.faces);
    if (&part != &world.parts_[0]) {
        world.facesDone_.fetch_add(1, std::memory_order_release);
        world.facesDone_.notify_all();
        world.kernels_->springForces(v, part.springs);
        WorkerPool::waitFor(world.volumeRound_, round);
    } else {
        // Part 0's own faces first, beside the first half of its springs;
        // the others' once they are done, beside the rest.
        const BlockRange springs = part.springs;
        const int half = springs.first + (springs.last - springs.first) / 2;
        const int ownFaces = std::min(part.faces.last * kBlock, v.faceCount);
        auto perBlock = [](int faces, int blocks) {
            return (faces + kBlock * std::max(blocks, 1) - 1) / (kBlock * std::max(blocks, 1)) * kBlock;
        };
        VolumeSum volume{0, ownFaces, perBlock(ownFaces, half - springs.first), 0.0f};
        world.kernels_->springForcesAndVolume(v, {springs.first, half}, volume);
        WorkerPool::waitFor(world.facesDone_, round * unsigned(parts - 1));
        volume.count = v.faceCount;
        volume.perBlock = perBlock(v.faceCount - volume.next, springs.last - half);
        world.kernels_->springForcesAndVolume(v, {half, springs.last}, volume);
        world.volume = volume.sum;
        world.inside_ = world.insidePressure();
        world.volumeRound_.store(round, std::memory_order_release);
        world.volumeRound_.notify_all();
    }
    world.kernels_->pressureForces(v, part.faces, world.inside_, world.outsideFactor());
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

float World::insidePressureOf(int i) const {
    if (tornAt_[i] >= 0) {
        const BodyRange& r = ranges_[i];
        double height = 0.0;
        for (int n = r.firstNode; n < r.firstNode + r.nodeCount; ++n) height += view_.position[n].y;
        return physics::outsidePressure(outsideFactor(), static_cast<float>(height / r.nodeCount));
    }
    return physics::insidePressure(gasOf(i), pressure, variant_->gasFactor, volumeOf(i), tuning_.terms.gas);
}

float World::insidePressure() const {
    return physics::insidePressure(gasConstant, pressure, variant_->gasFactor, volume, tuning_.terms.gas);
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
            const float length = physics::safeSqrt(physics::lengthSquared(physics::between(c, a)));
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
