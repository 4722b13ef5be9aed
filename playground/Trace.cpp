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
    {"pressure", false, [](const World& w) { return double(w.pressure); }},
    {"volume", false, [](const World& w) { return double(w.volume); }},
    // The heavy ball is one ball, whatever the falling balls' count says.
    {"balls", true, [](const World& w) { return double(w.variant().ballKind == BallKind::Heavy ? 1 : w.ballCount()); }},
    {"kinetic_energy", false, [](const World& w) { return w.kineticEnergy(); }},
    {"lowest_node_y", false, [](const World& w) { return double(lowestNode(w)); }},
    {"highest_node_y", false, [](const World& w) { return double(highestNode(w)); }},
    {"torn_bodies", true, [](const World& w) { return double(tornBodies(w)); }},
    {"inside_pressure", false, [](const World& w) { return double(w.gasStateOf(0).inside); }},
    {"outside_pressure", false, [](const World& w) { return w.gasStateOf(0).outside; }},
    {"kinetic_energy_with_balls", false, [](const World& w) { return ledger(w).now.kinetic; }},
    {"spring_energy", false, [](const World& w) { return ledger(w).now.spring; }},
    {"gravity_energy", false, [](const World& w) { return ledger(w).now.gravity; }},
    {"gas_energy", false, [](const World& w) { return ledger(w).now.gas; }},
    {"outside_energy", false, [](const World& w) { return ledger(w).now.outside; }},
    {"total_energy", false, [](const World& w) { return ledger(w).now.total(); }},
    {"drag_lost", false, [](const World& w) { return ledger(w).flows.drag; }},
    {"floor_lost", false, [](const World& w) { return ledger(w).flows.floor; }},
    {"contact_lost", false, [](const World& w) { return ledger(w).flows.contacts; }},
    {"escaped_lost", false, [](const World& w) { return ledger(w).flows.escaped; }},
    {"outside_rule_lost", false, [](const World& w) { return ledger(w).flows.outsideRule; }},
    {"lost_energy", false, [](const World& w) { return ledger(w).flows.lost(); }},
    {"pumped_energy", false, [](const World& w) { return ledger(w).flows.pumped; }},
    {"user_energy", false, [](const World& w) { return ledger(w).flows.user; }},
    {"programs_contact_energy", false, [](const World& w) { return ledger(w).flows.programs; }},
    {"energy_drift", false, [](const World& w) { return ledger(w).drift(); }},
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
