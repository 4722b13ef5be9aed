#pragma once

// What the playground's instruments show, worked out once for both shells:
// the energy ledger as stacked bands over the last steps, the gas law's
// diagram of a body, the forces on a picked node, and the values the skin
// is coloured by. The shells only draw what these give them.

#include <deque>
#include <string>
#include <vector>

#include "playground/Script.h"
#include "sim/World.h"

namespace playground {

/// A colour, red, green and blue from 0 to 1.
struct Colour {
    float r, g, b;
};

/// One point of the ledger's history.
struct LedgerSample {
    long long step;
    Energies energies;
    double lost = 0.0;  ///< what left the world less what was put in (EnergyFlows::lost)
    double drift = 0.0;
    double start = 0.0;  ///< the total the ledger began with
};

/// The ledger's history as a stacked plot: each energy a band, stacked in
/// the order kinetic, spring, gravity, gas, outside, then what was lost;
/// a band below zero (the gas below the floor's pressure) stacks
/// downwards from zero, and so does what was lost once more was put in (by
/// the inflate ramp, by the user) than left. Two lines go with it: the
/// total with what was lost, and the total the ledger began with. The gap
/// between the two lines is the drift, the integrator's own error.
struct EnergyPlot {
    struct Band {
        const char* name;
        Colour colour;
        std::vector<float> low, high;  ///< one value per sample
    };
    std::vector<Band> bands;
    std::vector<float> balance;   ///< total + lost
    std::vector<float> expected;  ///< the total the ledger began with
    std::vector<long long> steps;
    float low = 0.0f, high = 1.0f;  ///< the plot's range
};
EnergyPlot energyPlot(const std::deque<LedgerSample>& history);
/// The ledger's terms as the panels list them, with the same names and
/// colours as the plot's bands.
struct LedgerRow {
    const char* name;
    Colour colour;
    double value;
};
std::vector<LedgerRow> ledgerRows(const EnergyLedger& ledger);

/// One point of a body's path in the gas law's diagram.
struct GasPoint {
    long long step;
    float volume, inside;   ///< as the step used them (the readout's)
    float outside, amount;  ///< the outside pressure at the body's height; pressure * volume of its gas
};

/// The gas law's diagram of a body: its path of (volume, inside pressure)
/// over the last steps, the gas law's curve p = amount / V for its gas now,
/// the outside pressure at its height now and along the path, and the
/// ranges to draw them in.
struct GasLawPlot {
    std::vector<float> pathVolume, pathInside, pathOutside;
    std::vector<float> curveVolume, curveInside;
    GasPoint now{};
    float volumeLow = 0.0f, volumeHigh = 1.0f, pressureLow = 0.0f, pressureHigh = 1.0f;
};
GasLawPlot gasLawPlot(const std::deque<GasPoint>& path);
/// Body `body`'s point now.
GasPoint gasPointOf(const World& world, int body, long long step);

/// A force on the picked node as the panels list it.
struct ForceRow {
    NodeForce::Kind kind;
    int element;
    Vec3 force;
    float size;
    Colour colour;
    std::string name;  ///< "spring 12", "pressure of face 40", "gravity"
    bool isSum = false;
};
/// The forces on `node` (World::forcesOn), each named and coloured, and
/// their sum last (isSum): the force the next step integrates.
std::vector<ForceRow> forceRows(const World& world, int node);
/// The colour each kind of force is drawn in.
Colour forceColour(NodeForce::Kind kind);

/// Each node's value for colouring the skin (0 for Colouring::None): the
/// mean strain of its edge springs (length over built length, less 1), or
/// the mean net pressure on its faces (inside less outside); and the range.
struct SkinValues {
    std::vector<float> values;
    float low = 0.0f, high = 0.0f;
    const char* unit = "";
};
SkinValues skinValues(const World& world, Colouring colouring);
/// The colour of `value` on the skin's scale from `low` (blue) through
/// green and yellow to `high` (red).
Colour skinColour(float value, float low, float high);

}  // namespace playground
