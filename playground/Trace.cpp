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
    {"pressure", false, [](const World& w) { return double(w.pressure); }, "the inflate ramp's factor"},
    {"volume", false, [](const World& w) { return double(w.volume); },
     "the first body's enclosed volume (model units cubed)"},
    // The heavy ball is one ball, whatever the falling balls' count says.
    {"balls", true, [](const World& w) { return double(w.variant().ballKind == BallKind::Heavy ? 1 : w.ballCount()); },
     "balls in the scene (1 for the heavy ball)"},
    {"kinetic_energy", false, [](const World& w) { return w.kineticEnergy(); },
     "the body's energy of motion (nodes only)"},
    {"lowest_node_y", false, [](const World& w) { return double(lowestNode(w)); }, "the height of the lowest node"},
    {"highest_node_y", false, [](const World& w) { return double(highestNode(w)); }, "the height of the highest node"},
    {"torn_bodies", true, [](const World& w) { return double(tornBodies(w)); }, "bodies whose skin tore"},
    {"inside_pressure", false, [](const World& w) { return double(w.gasStateOf(0).inside); },
     "the first body's gas pressure, as the step used it"},
    {"outside_pressure", false, [](const World& w) { return w.gasStateOf(0).outside; },
     "the outside pressure at the first body's height: its mean over the enclosed volume"},
    {"kinetic_energy_with_balls", false, [](const World& w) { return ledger(w).now.kinetic; },
     "the energy of motion of every node and ball"},
    {"spring_energy", false, [](const World& w) { return ledger(w).now.spring; },
     "held in the springs: k1 e^2 / 2 + k2 \\|e\\|^3 / 3 for an extension e"},
    {"gravity_energy", false, [](const World& w) { return ledger(w).now.gravity; },
     "m g y of every node and ball, 0 at the floor"},
    {"gas_energy", false, [](const World& w) { return ledger(w).now.gas; },
     "the work the inside gas can still do: pV ln(p / p0), p0 the outside pressure at the floor"},
    {"outside_energy", false, [](const World& w) { return ledger(w).now.outside; },
     "the outside pressure integrated over the enclosed volume (it falls with height)"},
    {"total_energy", false, [](const World& w) { return ledger(w).now.total(); }, "the sum of the five above"},
    {"drag_lost", false, [](const World& w) { return ledger(w).flows.drag; },
     "taken since the start by the drag (nodes and balls)"},
    {"floor_lost", false, [](const World& w) { return ledger(w).flows.floor; },
     "taken since the start by floor bounces"},
    {"contact_lost", false, [](const World& w) { return ledger(w).flows.contacts; },
     "taken since the start by contacts (obstacles, bodies meeting, the continuous model's contacts)"},
    {"escaped_lost", false, [](const World& w) { return ledger(w).flows.escaped; },
     "taken since the start by balls that left and gas let out by a torn skin"},
    {"outside_rule_lost", false, [](const World& w) { return ledger(w).flows.outsideRule; },
     "taken since the start by the outside pressure's rule (the step pushes a face by the pressure at its centre, "
     "which is not quite the slope of its energy)"},
    {"lost_energy", false, [](const World& w) { return ledger(w).flows.lost(); },
     "the five losses less the three put in"},
    {"pumped_energy", false, [](const World& w) { return ledger(w).flows.pumped; },
     "put in since the start by the inflate ramp"},
    {"user_energy", false, [](const World& w) { return ledger(w).flows.user; },
     "put in since the start between steps by kicks, the mouse, balls dropped and settings changed"},
    {"programs_contact_energy", false, [](const World& w) { return ledger(w).flows.programs; },
     "put in since the start by the programs' contact rules: a ball puts the nodes inside it back onto its surface and "
     "pushes them and itself apart (balls push each other so too); those moves and pushes give the world energy (see "
     "[docs/learn.md](learn.md#two-ways-things-meet))"},
    {"energy_drift", false, [](const World& w) { return ledger(w).drift(); },
     "`total_energy + lost_energy` less the total at the start: the integrator's own error"},
};

}  // namespace

std::span<const TraceColumn> traceColumns() { return kColumns; }

const TraceColumn* findTraceColumn(const std::string& name) {
    for (const TraceColumn& c : kColumns)
        if (name == c.name) return &c;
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
