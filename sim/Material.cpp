/*
 * Keeps one constant table that describes each Material value: its file and command-line name, its
 * panel words, the member it lives in, the values that make sense and its slider. materialTable
 * hands out the whole table in its written order, and findMaterialValue picks out one row by name.
 */
#include "sim/Material.h"

namespace {

// In each row exactly one of the three member pointers is set, and MaterialValue::get tests them
// in the order float, double, int. Rows whose slider bounds are equal, such as drag's 0 and 0,
// have no panel slider. Substeps is the only row with a least of 1.
constexpr MaterialValue kValues[] = {
    {"rest-length-factor", "rest length factor", "share of the built length",
     "the share of its built length a spring rests at: below 1 the skin is stretched and the gas holds it out",
     &Material::restLengthFactor, nullptr, nullptr, 0.0, 10.0, false, 0.1, 1.0},
    {"spring-linear", "spring linear", "force per unit of strain",
     "how hard a spring pulls per unit of stretch (before division by its rest length)", &Material::springLinear,
     nullptr, nullptr, 0.0, 1e6, true, 0.005, 0.3},
    {"spring-quadratic", "spring quadratic", "root of the quadratic term",
     "how much harder a spring pulls the more it is stretched", nullptr, &Material::springQuadratic, nullptr, 0.0, 1e6,
     true, 0.0, 0.0},
    {"mass-per-area", "mass per area", "mass per unit of area",
     "how heavy the skin is: each face gives its corners mass", &Material::massPerArea, nullptr, nullptr, 0.0, 1e6,
     false, 0.25, 8.0},
    {"drag", "drag", "force per unit of speed", "the start value of the drag setting", &Material::drag, nullptr,
     nullptr, 0.0, 1e6, true, 0.0, 0.0},
    {"time-step", "time step", "model time units", "the start value of the time step setting", &Material::timeStep,
     nullptr, nullptr, 0.0, 10.0, false, 0.0, 0.0},
    {"substeps", "substeps", "integrations per step",
     "the least substeps the body steps with; a body that needs more to stay stable gets more", nullptr, nullptr,
     &Material::substeps, 1.0, 1000.0, true, 0.0, 0.0},
    {"bending", "bending", "times the edge springs' stiffness",
     "springs across each edge that keep the skin from folding; 0 for none", &Material::bending, nullptr, nullptr, 0.0,
     1e6, true, 0.0, 600.0},
    {"burst-strain", "burst strain", "stretch over the built length",
     "a spring stretched this much past its built length tears the skin: the gas goes out and the body goes limp; 0: "
     "it never tears",
     &Material::burstStrain, nullptr, nullptr, 0.0, 1e6, true, 0.0, 0.0},
};

}  // namespace

std::span<const MaterialValue> materialTable() { return kValues; }

// A linear scan that compares bytes exactly, so "Drag" or "drag " finds no row. If two rows shared
// a name, the first would win.
const MaterialValue* findMaterialValue(std::string_view name) {
    for (const MaterialValue& v : kValues)
        if (name == v.name) return &v;
    // No row has the name, for example a misspelt `--material` key; callers must handle null.
    return nullptr;
}
