#pragma once

// The columns of a run's trace: one row per step with the world's figures
// and its energy ledger. `wobble run --trace` writes them; Python reads
// them by name. One table, so both say the same of the same step.

#include <cstdio>
#include <span>
#include <string>

#include "sim/Energy.h"

class World;

namespace playground {

/// One column after the step: its name in the header, the name traces were
/// once written with (or null; still read), whether it counts (written as a
/// whole number), what it holds (for the docs), and its value for the world
/// as it is now.
struct TraceColumn {
    const char* name;
    const char* oldName;
    bool whole;
    const char* meaning;
    double (*value)(const World& world);
    /// Traces written before it lack it: their readers take it as 0.
    bool later = false;
    /// A flow of the energy ledger (kFlowTable), read instead of `value`.
    double EnergyFlows::*flow = nullptr;

    /// The column's value for `world` as it is now.
    double read(const World& world) const;
};

/// Every column after `step`, in the trace's order: those up to
/// torn_bodies stand as they always have, the gas law's pressures and the
/// energy ledger come after them.
std::span<const TraceColumn> traceColumns();
/// The column called `name` in either spelling, or null.
const TraceColumn* findTraceColumn(const std::string& name);
/// The header line, "step," and every column's name, with its newline.
std::string traceHeader();
/// One row: `step`, then every column of `world` now.
void writeTraceRow(std::FILE* out, long long step, const World& world);

}  // namespace playground
