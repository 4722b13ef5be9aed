#pragma once

// The energy terms the world's energies and its ledger share, in double:
// points, distances and a face's shares of the volume and the outside
// pressure's energy, and the gas's energy at a volume.

#include <cmath>

#include "sim/Float4.h"
#include "sim/Physics.h"
#include "sim/SceneVariant.h"

namespace energy_terms {

struct Point {
    double x, y, z;
};

inline Point point(const Float4& p) { return {p.x, p.y, p.z}; }

inline double distance(const Point& a, const Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

/// A face's share of the enclosed volume and of the outside pressure's
/// energy, in double: the y part of its area-weighted normal times its
/// centroid's height (exact for a flat face), and outsideEnergyShare.
struct FaceShares {
    double volume, outside;
};

inline FaceShares faceShares(double outsideFactor, const Point& a, const Point& b, const Point& c) {
    const double e1x = a.x - b.x, e1z = a.z - b.z, e2x = c.x - a.x, e2z = c.z - a.z;
    const double projected = 0.5 * (e1z * e2x - e2z * e1x);
    return {projected * (a.y + b.y + c.y) / 3.0, physics::outsideEnergyShare(outsideFactor, a, b, c)};
}

/// The outside pressure at the floor, which the gas's energy is measured
/// against: the outside pressure's formula at height 0, switched on or not.
inline double referencePressure(const SceneVariant& variant) {
    return static_cast<double>(physics::kFloorPressure) * variant.outsideFactor;
}

/// The gas's energy at `volume`; none for a body turned inside out, to
/// which the gas law gives no meaning.
inline double gasEnergyAt(double amount, double volume, const SceneVariant& variant) {
    if (!(volume > 0.0)) return 0.0;
    return physics::gasEnergy(amount, volume, referencePressure(variant));
}

}  // namespace energy_terms
