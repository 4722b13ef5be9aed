#pragma once

// Where a world's energy is and where it goes: the energies of its state
// (each term's formula in sim/Physics.h, next to its force), the flows
// counted as they happen during the steps, and the forces on one node as
// the next step applies them. A world works them out when asked (see
// World::energies, World::setEnergyLedger, World::forcesOn); they never
// change how it steps.

#include "sim/Vec3.h"

/// A world's energy at one moment, summed over its bodies and balls.
struct Energies {
    double kinetic = 0.0;  ///< of every node and ball
    double spring = 0.0;   ///< held in every spring, bending springs too
    double gravity = 0.0;  ///< of every node and ball, 0 at the floor
    double gas = 0.0;      ///< the inside gas's: the work it can still do (physics::gasEnergy)
    double outside = 0.0;  ///< the outside pressure's integral over the enclosed volume

    double total() const { return kinetic + spring + gravity + gas + outside; }
};

/// Where energy went since the ledger began, counted step by step as it
/// happened. What was put in (the inflate ramp, the user) counts as a
/// negative loss, so the total and what was lost add up to the total the
/// ledger began with, but for the integrator's own error.
struct EnergyFlows {
    double drag = 0.0;   ///< taken by the drag of the nodes and the balls
    double floor = 0.0;  ///< taken by bounces off the floor
    /// Taken by the contacts: obstacles, bodies meeting, a ball meeting the
    /// faces, and every contact of the continuous model.
    double contacts = 0.0;
    /// Put in by the programs' contact rules: a ball puts the nodes inside
    /// it back onto its surface, keeping their speed, and pushes them and
    /// itself apart by its depth in it (balls push each other so too).
    /// Those moves and pushes give the world energy, so the rule counts as a
    /// source, as the inflate ramp does.
    double programs = 0.0;
    double escaped = 0.0;  ///< carried off by balls that left the scene and by the gas of torn skins
    /// Taken by the outside pressure's rule: the step pushes each face by
    /// the pressure at its centre, which is not quite the push of the
    /// pressure's energy (physics::outsideEnergyGradient); the difference
    /// does work of its own, less the finer the skin.
    double outsideRule = 0.0;
    double pumped = 0.0;  ///< put in by the inflate ramp (taken out while it deflates)
    double user = 0.0;    ///< put in between steps: kicks, the mouse, balls dropped, settings changed

    /// What was put in.
    double added() const;
    /// What left the world less what was put in.
    double lost() const;
};

/// One flow of the ledger as everything that shows it names it. A new flow
/// is a field of EnergyFlows and a row here: the balance, the trace's
/// column, the panel's line and Python's ledger dict all take it from the row.
struct FlowRow {
    double EnergyFlows::*member;
    bool putIn;           ///< put in (a negative loss), or taken out
    const char* column;   ///< the trace's column
    const char* label;    ///< the panel's line
    const char* key;      ///< the key of Python's ledger dict
    const char* meaning;  ///< what the column holds, as the docs list it
    bool later = false;   ///< traces written before it lack it: their readers take it as 0
};

/// The ledger's flows: what was taken out first, then what was put in, in
/// the order the trace, the panel and Python show them.
inline constexpr FlowRow kFlowTable[] = {
    {&EnergyFlows::drag, false, "drag_lost", "lost to drag", "drag",
     "taken since the start by the drag (nodes and balls)"},
    {&EnergyFlows::floor, false, "floor_lost", "lost to floor bounces", "floor",
     "taken since the start by floor bounces"},
    {&EnergyFlows::contacts, false, "contact_lost", "lost to contacts", "contacts",
     "taken since the start by contacts (obstacles, bodies meeting, the continuous model's contacts)"},
    {&EnergyFlows::escaped, false, "escaped_lost", "carried off (balls gone, torn skins)", "escaped",
     "taken since the start by balls that left and gas let out by a torn skin"},
    {&EnergyFlows::outsideRule, false, "outside_rule_lost", "lost to the outside pressure's face rule", "outside_rule",
     "taken since the start by the outside pressure's rule (the step pushes a face by the pressure at its centre, "
     "which is not quite the slope of its energy)"},
    {&EnergyFlows::pumped, true, "pumped_energy", "put in by the inflate ramp", "pumped",
     "put in since the start by the inflate ramp"},
    {&EnergyFlows::user, true, "user_energy", "put in by you", "user",
     "put in since the start between steps by kicks, the mouse, balls dropped and settings changed"},
    {&EnergyFlows::programs, true, "programs_contact_energy", "put in by the programs' contact rules", "programs",
     "put in since the start by the programs' contact rules: a ball puts the nodes inside it back onto its surface "
     "and pushes them and itself apart (balls push each other so too); those moves and pushes give the world energy "
     "(see [docs/learn.md](learn.md#two-ways-things-meet))",
     true},
};

namespace energy_detail {
/// The flows of one side summed in the table's order, from the first's value.
inline double sumFlows(const EnergyFlows& f, bool putIn) {
    bool first = true;
    double sum = 0.0;
    for (const FlowRow& row : kFlowTable) {
        if (row.putIn != putIn) continue;
        sum = first ? f.*row.member : sum + f.*row.member;
        first = false;
    }
    return sum;
}
}  // namespace energy_detail

inline double EnergyFlows::added() const { return energy_detail::sumFlows(*this, true); }
inline double EnergyFlows::lost() const { return energy_detail::sumFlows(*this, false) - added(); }

/// The ledger of a world: its energies after the last step and the flows
/// since it began. The balance, total + lost, stays at the total it began
/// with but for the integrator's own error, the drift.
struct EnergyLedger {
    Energies now;
    EnergyFlows flows;
    double start = 0.0;    ///< the total when the ledger began
    bool started = false;  ///< false until the first step after a start

    double balance() const { return now.total() + flows.lost(); }
    double drift() const { return started ? balance() - start : 0.0; }
};

/// One force on a node, as the next step applies it.
struct NodeForce {
    enum class Kind { Spring, Bending, Pressure, Gravity, Drag, Contact };
    Kind kind;
    int element;  ///< the spring's or the face's number in the world, or -1
    Vec3 force;
};

/// The word for a kind of force, as the panels list them.
const char* forceKindName(NodeForce::Kind kind);

/// The gas of one body as the gas law sees it now: the volume and inside
/// pressure the last step used, the amount pressure * volume that the law
/// keeps (the curve p = amount / V), and the outside pressure at the body's
/// height: its mean over the enclosed volume, which is the outside
/// pressure at the volume's centre, as it falls linearly with height.
struct GasState {
    float volume = 0.0f;
    float inside = 0.0f;
    double amount = 0.0;
    double outside = 0.0;
};
