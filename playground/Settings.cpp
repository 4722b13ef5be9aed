#include "playground/Settings.h"

#include <algorithm>
#include <string>

#include "sim/World.h"

namespace playground {
namespace {

/// A setting held in SceneTuning as a float.
template <float SceneTuning::*Field>
double tuningValue(const World& world) {
    return world.tuning().*Field;
}
template <float SceneTuning::*Field>
void setTuningValue(World& world, double value) {
    SceneTuning t = world.tuning();
    t.*Field = static_cast<float>(value);
    world.setTuning(t);
}

double gas(const World& world) { return world.gasConstant; }
void setGas(World& world, double value) { world.gasConstant = static_cast<float>(value); }

double substeps(const World& world) { return world.tuning().substeps; }
void setSubsteps(World& world, double value) {
    SceneTuning t = world.tuning();
    t.substeps = value < 1.0 ? 1 : static_cast<int>(value);
    world.setTuning(t);
}

constexpr Setting kSettings[] = {
    {"gas", nullptr, "gas", "amount of gas", 0.0, 0.0, false, false, 4.0, "the body's mesh file",
     "the gas inside the body: more gas, more pressure at the same volume", gas, setGas, false},
    {"stiffness-scale", "stiffnessScale", "stiffness scale", "times the material's", 0.1, 10.0, true, false, 0.0, "1",
     "multiplies both constants of every spring; the material's spring constants stay as they are",
     tuningValue<&SceneTuning::stiffnessScale>, setTuningValue<&SceneTuning::stiffnessScale>, false},
    {"drag", nullptr, "drag", "force per unit of speed", 0.0, 0.5, false, false, 0.0, "the material's drag",
     "slows every node of the body in proportion to its speed", tuningValue<&SceneTuning::drag>,
     setTuningValue<&SceneTuning::drag>, true},
    {"gravity", "nodeGravity", "gravity", "force per unit of mass", 0.0, 0.5, false, false, 0.0, "0.08",
     "pulls every node of the body down", tuningValue<&SceneTuning::nodeGravity>,
     setTuningValue<&SceneTuning::nodeGravity>, false},
    {"ball-gravity", "ballGravity", "ball gravity", "force per unit of mass", 0.0, 1.0, false, false, 0.0,
     "0.3 for falling balls, 0.08 for the heavy ball", "pulls the balls down", tuningValue<&SceneTuning::ballGravity>,
     setTuningValue<&SceneTuning::ballGravity>, false},
    {"time-step", "timeStep", "time step", "model time units", 0.005, 0.2, true, false, 0.0, "the material's time step",
     "model time one step advances; too long a step makes a stiff body blow up", tuningValue<&SceneTuning::timeStep>,
     setTuningValue<&SceneTuning::timeStep>, true},
    {"substeps", nullptr, "substeps", "integrations per step", 1.0, 64.0, false, true, 0.0,
     "what the body needs to stay stable", "each step is integrated this many times over a share of the time step",
     substeps, setSubsteps, true},
    {"ball-mass", "ballMass", "ball mass", "model mass units", 0.1, 100.0, true, false, 0.0,
     "4.68 for falling balls, 30 for the heavy ball", "the mass of every ball", tuningValue<&SceneTuning::ballMass>,
     setTuningValue<&SceneTuning::ballMass>, false},
    {"ball-radius", "ballRadius", "ball radius", "model units", 0.1, 3.0, false, false, 0.0,
     "0.6 for falling balls, 1 for the heavy ball", "the radius of every ball", tuningValue<&SceneTuning::ballRadius>,
     setTuningValue<&SceneTuning::ballRadius>, false},
};

}  // namespace

std::span<const Setting> settingTable() { return kSettings; }

const Setting* findSetting(std::string_view name) {
    for (const Setting& s : kSettings)
        if (name == s.name || (s.oldName && name == s.oldName)) return &s;
    return nullptr;
}

double sliderHigh(const Setting& setting, const World& world) {
    if (setting.timesBodyGas > 0.0) return std::max(1.0, setting.timesBodyGas * world.body().gas);
    return setting.high;
}

}  // namespace playground
