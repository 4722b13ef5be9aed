/*
 * Builds the trace's column list once and writes the header and each step's row from that same
 * list, so a name and its value always sit at the same position. The list starts with the fixed
 * table below. Next come the ledger flows that are not put in, then lost_energy, then the flows
 * that are put in, and last the drift. A function-local static caches it. A column reads through
 * its `flow` member pointer into the ledger's flows when it has one, and otherwise through its
 * `value` function.
 */
#include "playground/Trace.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "sim/World.h"

namespace playground {
namespace {

/// The lowest and highest node height (0 for a world without nodes).
float lowestNode(const World& world) {
    // Starts at 0 so that a world without nodes reports 0. The `i == 0` test overwrites it with
    // the first node's height, so worlds lying wholly above or below 0 still give their true
    // extreme.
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

// Each body with a tear index of 0 or more adds 1, since the bool converts to 0 or 1; a negative
// index counts as not torn.
int tornBodies(const World& world) {
    int torn = 0;
    for (int b = 0; b < world.bodyCount(); ++b) torn += world.tornAt(b) >= 0;
    return torn;
}

// Shorthand for the ledger that the energy columns below read.
const EnergyLedger& ledger(const World& w) { return w.energyLedger(); }

// The order here is the order of the header and of every row.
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
    // The ledger's flows follow from their table (kFlowTable), then the drift.
};

// Placed between the taken-out flows and the put-in flows by allColumns.
const TraceColumn kLost = {"lost_energy", nullptr, false, "every column `_lost` above less every flow put in below",
                           [](const World& w) { return ledger(w).flows.lost(); }};

const TraceColumn kDrift = {"energy_drift", nullptr, false,
                            "`total_energy + lost_energy` less the total at the start: the integrator's own error",
                            [](const World& w) { return ledger(w).drift(); }};

// Flow columns get a null `value`. read() goes through the member pointer set here instead, and
// `later` passes on the table row's flag.
TraceColumn flowColumn(const FlowRow& row) {
    TraceColumn c{row.column, nullptr, false, row.meaning, nullptr, row.later};
    c.flow = row.member;
    return c;
}

/// The table's columns, the ledger's flows (taken out, lost_energy, put
/// in), and the drift.
std::vector<TraceColumn> allColumns() {
    std::vector<TraceColumn> all(std::begin(kColumns), std::end(kColumns));
    // First pass: the flows taken out, which come before lost_energy.
    for (const FlowRow& row : kFlowTable)
        if (!row.putIn) all.push_back(flowColumn(row));
    all.push_back(kLost);
    // Second pass over the same table: the flows put in, which come after lost_energy.
    for (const FlowRow& row : kFlowTable)
        if (row.putIn) all.push_back(flowColumn(row));
    all.push_back(kDrift);
    return all;
}

const std::vector<TraceColumn>& columns() {
    // Built on the first call only and kept until the program ends. The span from traceColumns and
    // the pointers from findTraceColumn therefore stay valid.
    static const std::vector<TraceColumn> all = allColumns();
    return all;
}

}  // namespace

// A non-null `flow` wins; its member is read from the world's current ledger flows.
double TraceColumn::read(const World& world) const { return flow ? world.energyLedger().flows.*flow : value(world); }

std::span<const TraceColumn> traceColumns() { return columns(); }

// Returns the first column whose current or old name matches. Columns without an old name are
// matched only by their current name.
const TraceColumn* findTraceColumn(const std::string& name) {
    for (const TraceColumn& c : columns())
        if (name == c.name || (c.oldName && name == c.oldName)) return &c;
    return nullptr;
}

std::string traceHeader() {
    std::string header = "step";
    for (const TraceColumn& c : columns()) header += std::string(",") + c.name;
    return header + "\n";
}

// Whole columns are cut to an integer by the cast. The others print with 9 significant digits, so
// 1234.56789012 is written as 1234.56789.
void writeTraceRow(std::FILE* out, long long step, const World& world) {
    std::fprintf(out, "%lld", step);
    for (const TraceColumn& c : columns()) {
        const double v = c.read(world);
        if (c.whole)
            std::fprintf(out, ",%lld", static_cast<long long>(v));
        else
            std::fprintf(out, ",%.9g", v);
    }
    // Ends the row without flushing; the stream's buffering decides when it reaches the file.
    std::fputc('\n', out);
}

}  // namespace playground
