#pragma once

#include <span>
#include <string_view>

#include "sim/Physics.h"

/// What a body is made of, as far as the physics goes: how its springs rest
/// and stiffen, how heavy its skin is, how much it is damped, and the step it
/// needs. A body carries its material; the default is the material of the
/// shipped bodies, with which both programs run.
struct Material {
    /// Share of its built length a spring rests at: below 1 the skin is
    /// under tension, which the gas pressure balances.
    float restLengthFactor = physics::kRestLengthFactor;
    /// Spring force per unit of strain (linear term), before division by the rest length.
    float springLinear = physics::kSpringLinear;
    /// Square root of the quadratic term's factor, before division by the rest length.
    double springQuadratic = physics::kSpringQuadratic;
    /// Mass per unit of area that a face gives its corners.
    float massPerArea = physics::kMassPerArea;
    /// Linear drag of every node, force per unit of velocity.
    float drag = physics::kDrag;
    /// Model time one step advances.
    float timeStep = physics::kTimeStep;
    /// Integrations per step, each over timeStep / substeps: a stiff or light
    /// body needs more to stay stable.
    int substeps = 1;
    /// Stiffness of the bending springs across each edge, as a multiple of
    /// what the edge springs' formula gives for their length; 0 for none.
    float bending = 0.0f;
    /// The strain (stretch over the built length) at which the skin tears
    /// and the gas goes out; 0: it never tears.
    float burstStrain = 0.0f;

    bool operator==(const Material&) const = default;
};

/// One value of a material, as users and files name it: where it lives in
/// a Material, the values that make sense, and its words and slider. One
/// table, from which the mesh file's material section is read and written,
/// `--material NAME=VALUE` is read, and the playgrounds' material sliders,
/// the help and the docs' list are made.
struct MaterialValue {
    const char* name;   ///< as written in files and on command lines
    const char* label;  ///< as the panels show it
    const char* unit;
    const char* help;
    float Material::*single;  ///< a float value, or
    double Material::*wide;   ///< a double value, or
    int Material::*whole;     ///< a whole number
    double least, most;       ///< the values that make sense
    bool leastIncluded;
    double sliderLow, sliderHigh;  ///< the panels' slider; equal when the panels show none

    double get(const Material& m) const {
        return single ? static_cast<double>(m.*single) : wide ? m.*wide : static_cast<double>(m.*whole);
    }
};

/// Every value of a material, in the order the material section writes them.
std::span<const MaterialValue> materialTable();
/// The value called `name`, or null.
const MaterialValue* findMaterialValue(std::string_view name);
