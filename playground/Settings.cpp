/*
 * Holds the table of settings a running world may change, and checks values given to them. Each
 * row pairs a name with a getter and setter; most are template instances over a member pointer
 * that copy the world's WorldTuning, change one field and hand the whole copy back through
 * setTuning, while the gas pair writes the world's gasConstant directly. findSetting finds a row
 * by either spelling. acceptsValue checks a value against the float range, the whole-number rule
 * and the separate kBounds list, never against the slider range. sliderHigh gives the slider's
 * top, scaled by the body's gas where a row asks for it.
 */
#include "playground/Settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "sim/World.h"

namespace playground {
namespace {

/// A setting held in WorldTuning as a float.
template <float WorldTuning::*Field>
double tuningValue(const World& world) {
    // The float field is widened to double, so every getter fits the Setting's get pointer.
    return world.tuning().*Field;
}
template <float WorldTuning::*Field>
void setTuningValue(World& world, double value) {
    // The tuning is changed only through setTuning, so the copy goes back whole with one field
    // altered.
    WorldTuning t = world.tuning();
    t.*Field = static_cast<float>(value);
    world.setTuning(t);
}

/// A physical term's switch (physics::Terms): 1 on, 0 off.
template <float physics::Terms::*Term>
double termSwitch(const World& world) {
    return world.tuning().terms.*Term;
}
template <float physics::Terms::*Term>
void setTermSwitch(World& world, double value) {
    WorldTuning t = world.tuning();
    // Any non-zero value switches the term on: 0.5 or -1 both store 1.
    t.terms.*Term = value == 0.0 ? 0.0f : 1.0f;
    world.setTuning(t);
}

// The gas lives on the world, not in its tuning, so this pair reads and writes gasConstant
// directly.
double gas(const World& world) { return world.gasConstant; }
void setGas(World& world, double value) { world.gasConstant = static_cast<float>(value); }

double substeps(const World& world) { return world.tuning().substeps; }
void setSubsteps(World& world, double value) {
    WorldTuning t = world.tuning();
    // Every door checks the value first (acceptsValue); this only keeps the
    // conversion to int defined.
    t.substeps = static_cast<int>(std::clamp(value, 1.0, double(kMostSubsteps)));
    world.setTuning(t);
}

// Fields follow Setting's order: name, oldName, label, unit, low, high, logarithmic, whole,
// timesBodyGas, startsAs, help, get, set, fromMaterial, and isSwitch where given. Only the gas row
// has a non-zero timesBodyGas (4), so only its slider top follows the body.
constexpr Setting kSettings[] = {
    {"gas", nullptr, "gas", "amount of gas", 0.0, 0.0, false, false, 4.0, "the body's mesh file",
     "the gas inside the body: more gas, more pressure at the same volume", gas, setGas, false},
    {"stiffness-scale", "stiffnessScale", "stiffness scale", "times the material's", 0.1, 10.0, true, false, 0.0, "1",
     "multiplies both constants of every spring; the material's spring constants stay as they are",
     tuningValue<&WorldTuning::stiffnessScale>, setTuningValue<&WorldTuning::stiffnessScale>, false},
    {"drag", nullptr, "drag", "force per unit of speed", 0.0, 0.5, false, false, 0.0, "the material's drag",
     "slows every node of the body in proportion to its speed", tuningValue<&WorldTuning::drag>,
     setTuningValue<&WorldTuning::drag>, true},
    {"gravity", "nodeGravity", "gravity", "force per unit of mass", 0.0, 0.5, false, false, 0.0, "0.08",
     "pulls every node of the body down", tuningValue<&WorldTuning::nodeGravity>,
     setTuningValue<&WorldTuning::nodeGravity>, false},
    {"ball-gravity", "ballGravity", "ball gravity", "force per unit of mass", 0.0, 1.0, false, false, 0.0,
     "0.3 for falling balls, 0.08 for the heavy ball", "pulls the balls down", tuningValue<&WorldTuning::ballGravity>,
     setTuningValue<&WorldTuning::ballGravity>, false},
    {"time-step", "timeStep", "time step", "model time units", 0.005, 0.2, true, false, 0.0, "the material's time step",
     "model time one step advances; too long a step makes a stiff body blow up", tuningValue<&WorldTuning::timeStep>,
     setTuningValue<&WorldTuning::timeStep>, true},
    {"substeps", nullptr, "substeps", "integrations per step", 1.0, 64.0, false, true, 0.0,
     "what the body needs to stay stable", "each step is integrated this many times over a share of the time step",
     substeps, setSubsteps, true},
    {"ball-mass", "ballMass", "ball mass", "model mass units", 0.1, 100.0, true, false, 0.0,
     "4.68 for falling balls, 30 for the heavy ball", "the mass of every ball", tuningValue<&WorldTuning::ballMass>,
     setTuningValue<&WorldTuning::ballMass>, false},
    {"ball-radius", "ballRadius", "ball radius", "model units", 0.1, 3.0, false, false, 0.0,
     "0.6 for falling balls, 1 for the heavy ball", "the radius of every ball", tuningValue<&WorldTuning::ballRadius>,
     setTuningValue<&WorldTuning::ballRadius>, false},
    // The physical terms, each switched off by a factor of 0 in its own
    // formula; a start puts them all on again.
    {"gas-on", nullptr, "inside gas", "1 on, 0 off", 0.0, 1.0, false, true, 0.0, "1 (on)",
     "the gas inside pushes the skin out; off, the inside pressure is 0 and the springs pull the body in",
     termSwitch<&physics::Terms::gas>, setTermSwitch<&physics::Terms::gas>, false, true},
    {"outside-pressure-on", nullptr, "outside pressure", "1 on, 0 off", 0.0, 1.0, false, true, 0.0, "1 (on)",
     "the air outside presses on the skin, more at the bottom than at the top; off, it is 0 everywhere",
     termSwitch<&physics::Terms::outside>, setTermSwitch<&physics::Terms::outside>, false, true},
    {"pre-tension-on", nullptr, "pre-tension", "1 on, 0 off", 0.0, 1.0, false, true, 0.0, "1 (on)",
     "the springs rest shorter than built (the material's rest length factor), so the skin is taut as built; "
     "off, each rests at its built length",
     termSwitch<&physics::Terms::preTension>, setTermSwitch<&physics::Terms::preTension>, false, true},
    {"gravity-on", nullptr, "gravity", "1 on, 0 off", 0.0, 1.0, false, true, 0.0, "1 (on)",
     "gravity pulls the nodes and the balls down; off, nothing has weight", termSwitch<&physics::Terms::gravity>,
     setTermSwitch<&physics::Terms::gravity>, false, true},
    {"drag-on", nullptr, "drag", "1 on, 0 off", 0.0, 1.0, false, true, 0.0, "1 (on)",
     "the drag slows the nodes and the balls; off, nothing but the floor and the contacts takes their energy",
     termSwitch<&physics::Terms::drag>, setTermSwitch<&physics::Terms::drag>, false, true},
};

/// What the simulation can take, whatever the sliders show: a time step of
/// 0 stands still and a negative one runs backwards; a ball of no mass has
/// no acceleration; negative gas, drag or stiffness push the wrong way.
struct Bounds {
    // Matched against Setting::name, the current spelling only.
    const char* name;
    double least;
    bool leastToo;  ///< `least` itself may be given
    double most;
};
// Marks an open top; substeps is the one row with a finite top.
constexpr double kNoEnd = std::numeric_limits<double>::infinity();
// Settings with no row here, such as gravity, ball-gravity and the term switches, accept any
// finite value a float holds (and a whole one where the row says whole).
constexpr Bounds kBounds[] = {
    {"gas", 0.0, true, kNoEnd},         {"stiffness-scale", 0.0, true, kNoEnd}, {"drag", 0.0, true, kNoEnd},
    {"time-step", 0.0, false, kNoEnd},  {"substeps", 1.0, true, kMostSubsteps}, {"ball-mass", 0.0, false, kNoEnd},
    {"ball-radius", 0.0, true, kNoEnd},
};

/// A number as a message shows it: no trailing zeros.
std::string shown(double v) {
    // Default %g keeps six significant digits, so the longest output, like "-1.23457e+308", fits
    // easily; 0.005 shows as "0.005" and 1000.0 as "1000".
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

std::span<const Setting> settingTable() { return kSettings; }

const Setting* findSetting(std::string_view name) {
    // Rows are tried in table order; a row with a null oldName matches only its name.
    for (const Setting& s : kSettings)
        if (name == s.name || (s.oldName && name == s.oldName)) return &s;
    return nullptr;
}

bool acceptsValue(const Setting& setting, double value, std::string& why) {
    // NaN and infinities are refused first, so the comparisons below never see them.
    if (!std::isfinite(value)) {
        why = std::string(setting.name) + " must be a finite number";
        return false;
    }
    // Every setting is held as a float: a larger number would become infinite.
    if (std::abs(value) > std::numeric_limits<float>::max()) {
        why = std::string(setting.name) + " must be a number a float holds, got " + shown(value);
        return false;
    }
    // Whole rows include substeps and the term switches, so a switch given 0.5 is refused here
    // even though setTermSwitch would read it as on.
    if (setting.whole && value != std::floor(value)) {
        why = std::string(setting.name) + " must be a whole number";
        return false;
    }
    for (const Bounds& b : kBounds) {
        if (std::string_view(b.name) != setting.name) continue;
        // leastToo decides whether the edge itself passes: time-step 0 is refused, gas 0 is
        // accepted.
        const bool low = b.leastToo ? value < b.least : value <= b.least;
        if (!low && value <= b.most) return true;
        // Examples: substeps 0 gives "substeps must be from 1 to 1000, got 0"; time-step -1 gives
        // "time-step must be more than 0, got -1"; gas -2 gives "gas must be 0 or more, got -2".
        why = std::string(setting.name) + " must be " +
              (b.most < kNoEnd ? "from " + shown(b.least) + " to " + shown(b.most)
               : b.leastToo    ? shown(b.least) + " or more"
                               : "more than " + shown(b.least)) +
              ", got " + shown(value);
        return false;
    }
    // Reached only by settings without a bounds row.
    return true;
}

double sliderHigh(const Setting& setting, const World& world) {
    // A body with gas 0.1 gives 4 × 0.1 = 0.4, raised to 1; a body with gas 10 gives 40.
    if (setting.timesBodyGas > 0.0) return std::max(1.0, setting.timesBodyGas * world.body().gas);
    return setting.high;
}

}  // namespace playground
