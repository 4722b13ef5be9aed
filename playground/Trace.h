#pragma once

// The columns of a run's trace: one row per step with the world's figures
// and its energy ledger. `wobble run --trace` writes them; Python reads
// them by name. One table, so both say the same of the same step.

#include <cstdio>
#include <span>
#include <string>

class World;

namespace playground {

/// One column after the step: its name in the header, whether it counts
/// (written as a whole number), and its value for the world as it is now.
struct TraceColumn {
    const char* name;
    bool whole;
    double (*value)(const World& world);
    /// What it holds, as the docs and `wobble list columns` say it (Markdown).
    const char* help;
};

/// Every column after `step`, in the trace's order: those up to
/// torn_bodies stand as they always have, the gas law's pressures and the
/// energy ledger come after them.
std::span<const TraceColumn> traceColumns();
/// The column called `name`, or null.
const TraceColumn* findTraceColumn(const std::string& name);
/// The header line, "step," and every column's name, with its newline.
std::string traceHeader();
/// One row: `step`, then every column of `world` now.
void writeTraceRow(std::FILE* out, long long step, const World& world);

}  // namespace playground
