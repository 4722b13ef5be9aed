#include "playground/Trace.h"

#include <algorithm>

#include "sim/World.h"

namespace playground {
namespace {

/// The lowest and highest node height (0 for a world without nodes).
float lowestNode(const World& world) {
    float lowest = 0.0f;
    for (int i = 0; i < world.nodeCount(); ++i)
        if (i == 0 || world.nodes()[i].position.y < lowest) lowest = world.nodes()[i].position.y;
    return lowest;
}

float highestNode(const World& world) {
    float highest = 0.0f;
    for (int i = 0; i < world.nodeCount(); ++i)
        if (i == 0 || world.nodes()[i].position.y > highest) highest = world.nodes()[i].position.y;
    return highest;
}

int tornBodies(const World& world) {
    int torn = 0;
    for (int b = 0; b < world.bodyCount(); ++b) torn += world.tornAt(b) >= 0;
    return torn;
}

const EnergyLedger& ledger(const World& w) { return w.energyLedger(); }

const TraceColumn kColumns[] = {
    {"inflate", "pressure", false, "the inflate ramp's factor on the gas (no unit; 1 when fully inflated)",
     [](const World& w) { return double(w.pressure); }},
    {"volume", nullptr, false, "the first body's enclosed volume (model units cubed)",
     [](const World& w) { return double(w.volume); }},
    // The heavy ball is one ball, whatever the falling balls' count says.
    {"balls", nullptr, true, "balls in the scene (1 for the heavy ball)",
     [](const World& w) { return double(w.variant().ballKind == BallKind::Heavy ? 1 : w.ballCount()); }},
    {"kinetic_energy", nullptr, false, "the body's energy of motion (nodes only)",
     [](const World& w) { return w.kineticEnergy(); }},
    {"lowest_node_y", nullptr, false, "the height of the lowest node",
     [](const World& w) { return double(lowestNode(w)); }},
    {"highest_node_y", nullptr, false, "the height of the highest node",
     [](const World& w) { return double(highestNode(w)); }},
    {"torn_bodies", nullptr, true, "bodies whose skin tore", [](const World& w) { return double(tornBodies(w)); }},
    {"inside_pressure", nullptr, false, "the first body's gas pressure, as the step used it",
     [](const World& w) { return double(w.gasStateOf(0).inside); }},
    {"outside_pressure", nullptr, false,
     "the outside pressure at the first body's height: its mean over the enclosed volume",
     [](const World& w) { return w.gasStateOf(0).outside; }},
    {"kinetic_energy_with_balls", nullptr, false, "the energy of motion of every node and ball",
     [](const World& w) { return ledger(w).now.kinetic; }},
    {"spring_energy", nullptr, false, "held in the springs: k1 e^2 / 2 + k2 \\|e\\|^3 / 3 for an extension e",
     [](const World& w) { return ledger(w).now.spring; }},
    {"gravity_energy", nullptr, false, "m g y of every node and ball, 0 at the floor",
     [](const World& w) { return ledger(w).now.gravity; }},
    {"gas_energy", nullptr, false,
     "the work the inside gas can still do: pV ln(p / p0), p0 the outside pressure at the floor",
     [](const World& w) { return ledger(w).now.gas; }},
    {"outside_energy", nullptr, false,
     "the outside pressure integrated over the enclosed volume (it falls with height)",
     [](const World& w) { return ledger(w).now.outside; }},
    {"total_energy", nullptr, false, "the sum of the five above", [](const World& w) { return ledger(w).now.total(); }},
    {"drag_lost", nullptr, false, "taken since the start by the drag (nodes and balls)",
     [](const World& w) { return ledger(w).flows.drag; }},
    {"floor_lost", nullptr, false, "taken since the start by floor bounces",
     [](const World& w) { return ledger(w).flows.floor; }},
    {"contact_lost", nullptr, false,
     "taken since the start by contacts (obstacles, bodies meeting, the continuous model's contacts)",
     [](const World& w) { return ledger(w).flows.contacts; }},
    {"escaped_lost", nullptr, false, "taken since the start by balls that left and gas let out by a torn skin",
     [](const World& w) { return ledger(w).flows.escaped; }},
    {"outside_rule_lost", nullptr, false,
     "taken since the start by the outside pressure's rule (the step pushes a face by the pressure at its centre, "
     "which is not quite the slope of its energy)",
     [](const World& w) { return ledger(w).flows.outsideRule; }},
    {"lost_energy", nullptr, false, "the five losses less the three put in",
     [](const World& w) { return ledger(w).flows.lost(); }},
    {"pumped_energy", nullptr, false, "put in since the start by the inflate ramp",
     [](const World& w) { return ledger(w).flows.pumped; }},
    {"user_energy", nullptr, false,
     "put in since the start between steps by kicks, the mouse, balls dropped and settings changed",
     [](const World& w) { return ledger(w).flows.user; }},
    {"programs_contact_energy", nullptr, false,
     "put in since the start by the programs' contact rules: a ball puts the nodes inside it back onto its surface "
     "and pushes them and itself apart (balls push each other so too); those moves and pushes give the world energy "
     "(see [docs/learn.md](learn.md#two-ways-things-meet))",
     [](const World& w) { return ledger(w).flows.programs; }, true},
    {"energy_drift", nullptr, false,
     "`total_energy + lost_energy` less the total at the start: the integrator's own error",
     [](const World& w) { return ledger(w).drift(); }},
};

}  // namespace

std::span<const TraceColumn> traceColumns() { return kColumns; }

const TraceColumn* findTraceColumn(const std::string& name) {
    for (const TraceColumn& c : kColumns)
        if (name == c.name || (c.oldName && name == c.oldName)) return &c;
    return nullptr;
}

std::string traceHeader() {
    std::string header = "step";
    for (const TraceColumn& c : kColumns) header += std::string(",") + c.name;
    return header + "\n";
}

void writeTraceRow(std::FILE* out, long long step, const World& world) {
    std::fprintf(out, "%lld", step);
    for (const TraceColumn& c : kColumns) {
        const double v = c.value(world);
        if (c.whole)
            std::fprintf(out, ",%lld", static_cast<long long>(v));
        else
            std::fprintf(out, ",%.9g", v);
    }
    std::fputc('\n', out);
}

}  // namespace playground
