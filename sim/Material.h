#pragma once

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

    bool operator==(const Material&) const = default;
};
