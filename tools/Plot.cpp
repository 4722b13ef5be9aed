// wobble plot: read the trace, write its data and a gnuplot script to a
// private folder, have gnuplot draw the chart, move the chart into place.

#include "tools/Plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/InputFile.h"
#include "io/Printable.h"
#include "model/OutputFiles.h"
#include "model/Process.h"
#include "playground/Trace.h"
#include "sim/Physics.h"
#include "tools/CommandLine.h"

std::string gnuplotString(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 32) continue;
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

namespace {

/// Columns the chart needs, as the trace's table (playground/Trace.h) names
/// them; a trace written with a column's old name reads the same.
const char* const kColumns[] = {"step",           "inflate",       "volume",        "balls",
                                "kinetic_energy", "lowest_node_y", "highest_node_y"};
constexpr int kColumnCount = 7;
enum Column { kStep, kInflate, kVolume, kBalls };
/// More points than this are thinned to every n-th row; a chart cannot show more.
constexpr std::size_t kMaxPoints = 20000;
/// Chart sizes in pixels: the default, and the bounds.
const char* const kDefaultSize = "1200x800";
constexpr int kSmallestChart = 200, kLargestChart = 8000;
/// Room above the highest value of the inflate factor and balls panel, so that a
/// line at its top (one ball all the way) is not hidden in the frame.
constexpr double kHeadroom = 1.25;
/// About this many tics on the balls' axis, each a whole number of balls.
constexpr double kBallTics = 5;

/// Columns the ledger's chart (--ledger) needs besides the step, in this order.
const char* const kLedgerColumns[] = {"step",
                                      "kinetic_energy_with_balls",
                                      "spring_energy",
                                      "gravity_energy",
                                      "gas_energy",
                                      "outside_energy",
                                      "total_energy",
                                      "lost_energy",
                                      "drag_lost",
                                      "floor_lost",
                                      "contact_lost",
                                      "escaped_lost",
                                      "outside_rule_lost",
                                      "pumped_energy",
                                      "user_energy",
                                      "energy_drift",
                                      "volume",
                                      "inside_pressure",
                                      "outside_pressure",
                                      "programs_contact_energy"};
constexpr int kLedgerColumnCount = 20;

struct PlotOptions {
    std::string input, output, title, size = kDefaultSize;
    bool ledger = false;
};

struct Trace {
    const char* const* names = kColumns;  ///< the columns read, as the trace names them
    int count = kColumnCount;
    std::vector<std::vector<double>> rows;  ///< values in `names` order
    long long firstBadStep = -1;            ///< first step with a value that is not finite
    double most[kLedgerColumnCount] = {};   ///< the largest finite value of each column
};

std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
}

/// Columns that traces written before them lack: read as 0 there.
bool isLaterColumn(const char* name) {
    const playground::TraceColumn* c = playground::findTraceColumn(name);
    return c && c->later;
}

/// A header's field by the column's name now: a trace written before a
/// column was renamed reads as one written after.
std::string columnNow(const std::string& field) {
    const playground::TraceColumn* c = playground::findTraceColumn(field);
    return c ? c->name : field;
}

/// Where each needed column stands in the header (-1: a later column the
/// trace lacks).
bool readHeader(const std::string& fileName, const std::string& line, const Trace& trace, std::vector<int>& index,
                std::string& error) {
    std::vector<std::string> header = splitCsv(line);
    for (std::string& field : header) field = columnNow(field);
    for (int c = 0; c < trace.count; ++c) {
        const auto at = std::find(header.begin(), header.end(), trace.names[c]);
        if (at == header.end() && isLaterColumn(trace.names[c])) {
            index.push_back(-1);
            continue;
        }
        if (at == header.end()) {
            error = fileName + ":1: no column '" + trace.names[c] + "': not a trace of 'wobble run --trace'";
            return false;
        }
        index.push_back(static_cast<int>(at - header.begin()));
    }
    index.push_back(static_cast<int>(header.size()));  // the field count, last
    return true;
}

bool readRow(const std::string& where, const std::vector<std::string>& fields, const std::vector<int>& index,
             Trace& trace, std::string& error) {
    if (static_cast<int>(fields.size()) != index.back()) {
        error = where + std::to_string(fields.size()) + " fields, the header has " + std::to_string(index.back());
        return false;
    }
    std::vector<double> row(static_cast<std::size_t>(trace.count));
    bool finite = true;
    for (int c = 0; c < trace.count; ++c) {
        if (index[c] < 0) continue;  // a later column this trace lacks: 0
        const std::string& text = fields[index[c]];
        char* end = nullptr;
        row[c] = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0') {
            error = where + trace.names[c] + " is not a number: '" + text.substr(0, 40) + "'";
            return false;
        }
        if (std::isfinite(row[c])) trace.most[c] = std::max(trace.most[c], row[c]);
        finite = finite && std::isfinite(row[c]);
    }
    if (!std::isfinite(row[kStep])) {
        error = where + "the step is not a number";
        return false;
    }
    if (!finite && trace.firstBadStep < 0) trace.firstBadStep = static_cast<long long>(row[kStep]);
    trace.rows.push_back(std::move(row));
    return true;
}

bool readTrace(const std::string& fileName, Trace& trace, std::string& error) {
    std::string text;
    if (readInputFile(fileName, kTraceFileLimit, text, error) != InputStatus::Ok) return false;
    std::istringstream in(std::move(text));
    std::string line;
    if (!std::getline(in, line)) {
        error = fileName + ": the file is empty, not a trace of 'wobble run --trace'";
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<int> index;
    if (!readHeader(fileName, line, trace, index, error)) return false;
    for (int lineNumber = 2; std::getline(in, line); ++lineNumber) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() &&
            !readRow(fileName + ":" + std::to_string(lineNumber) + ": ", splitCsv(line), index, trace, error))
            return false;
    }
    if (trace.rows.empty()) error = fileName + ": the trace has no rows";
    return !trace.rows.empty();
}

/// The settings every panel shares: the time axes in steps (bottom) and
/// model time (top), and the mark of a blow-up.
std::string sharedSettings(const Trace& trace) {
    std::ostringstream s;
    s << "set grid\nset key top right opaque\nset style data lines\n"
      << "set xlabel 'time (steps)'\n"
      << "set x2label 'model time (time units: one step is " << physics::kTimeStep << ")'\n"
      << "set link x2 via x*" << physics::kTimeStep << " inverse x/" << physics::kTimeStep << "\n"
      << "set x2tics\nset xtics nomirror\n"
      // One time axis for all panels, also where the values stop early.
      << "set xrange [" << trace.rows.front()[kStep] << ":" << trace.rows.back()[kStep] << "]\n";
    if (trace.firstBadStep >= 0)
        s << "set arrow 1 from " << trace.firstBadStep << ", graph 0 to " << trace.firstBadStep
          << ", graph 1 nohead lw 2 dt 2 lc rgb '#e00000' front\n"
          << "set label 1 'not finite from step " << trace.firstBadStep << "' at " << trace.firstBadStep
          << ", graph 0.08 left offset 0.5,0 tc rgb '#e00000' front\n";
    return s.str();
}

/// The chart's script. Every file name and the title go in as quoted
/// strings: a quote in TMPDIR or a title ends no string early.
std::string chartScript(const std::string& data, const std::string& output, const std::string& title,
                        const Trace& trace, int width, int height) {
    std::ostringstream s;
    const std::string blowUp =
        trace.firstBadStep >= 0 ? " - the body blew up at step " + std::to_string(trace.firstBadStep) : "";
    s << "set terminal pngcairo size " << width << "," << height << " font 'sans,10' noenhanced\n"
      << "set output " << gnuplotString(output) << "\nset datafile separator ' '\nset datafile missing 'NaN'\n"
      << "set multiplot layout 2,2 title " << gnuplotString(title + blowUp) << " font 'sans,13'\n"
      << sharedSettings(trace) << "set title 'Volume of the body'\nset ylabel 'volume (model units^3)'\n"
      << "plot " << gnuplotString(data) << " using 1:3 lw 2 lc rgb '#c0392b' title 'volume'\n"
      << "set title 'Inflate factor and balls'\nset ylabel 'inflate factor (no unit)'\nset y2label 'balls'\n"
      << "set ytics nomirror\n"
      << "set yrange [0:" << std::max(trace.most[kInflate], 0.1) * kHeadroom << "]\n"
      << "set y2range [0:" << std::ceil(std::max(trace.most[kBalls], 1.0) * kHeadroom) << "]\n"
      << "set y2tics " << std::ceil(std::max(trace.most[kBalls], 1.0) * kHeadroom / kBallTics) << "\n"
      << "plot " << gnuplotString(data)
      << " using 1:2 lw 2 lc rgb '#2c3e50' title 'inflate', '' using 1:4 axes x1y2 lw 1 "
      << "lc rgb '#2980b9' title 'balls'\n"
      << "set autoscale y\nunset y2label\nunset y2tics\nset ytics mirror\n"
      << "set title 'Kinetic energy of the body'\n"
      << "set ylabel 'energy (mass * length^2 / time^2)'\n"
      << "plot " << gnuplotString(data) << " using 1:5 lw 2 lc rgb '#8e44ad' title 'kinetic energy'\n"
      << "set title 'Lowest and highest node'\nset ylabel 'height (model units)'\n"
      << "plot " << gnuplotString(data) << " using 1:7 lw 2 lc rgb '#27ae60' title 'highest', '' using 1:6 lw 2 "
      << "lc rgb '#d35400' title 'lowest'\n"
      << "unset multiplot\nset output\n";
    return s.str();
}

/// The ledger's chart: the energies stacked with what was lost on top (its
/// top, the total and what was lost, is flat but for the drift), where the
/// energy went, the drift alone, and the gas law's diagram. Columns as in
/// kLedgerColumns, from 1.
std::string ledgerScript(const std::string& data, const std::string& output, const std::string& title,
                         const Trace& trace, int width, int height) {
    std::ostringstream s;
    // The gas's amount, pressure times volume, as the last finite row has
    // it: the gas law's curve.
    double amount = 0.0;
    for (auto row = trace.rows.rbegin(); row != trace.rows.rend() && amount == 0.0; ++row)
        if (std::isfinite((*row)[17] * (*row)[16])) amount = (*row)[17] * (*row)[16];
    s << "set terminal pngcairo size " << width << "," << height << " font 'sans,10' noenhanced\n"
      << "set output " << gnuplotString(output) << "\nset datafile separator ' '\nset datafile missing 'NaN'\n"
      << "set multiplot layout 2,2 title " << gnuplotString(title) << " font 'sans,13'\n"
      << sharedSettings(trace) << "set key outside right top\n"
      << "set title 'Energy: each kind stacked, what was lost on top'\n"
      << "set ylabel 'energy (mass * length^2 / time^2)'\n"
      // Stacked from the bottom: kinetic, springs, gravity, gas, outside, lost.
      << "plot " << gnuplotString(data)
      << " using 1:($2+$3+$4+$5+$6+$8) with filledcurves x1 lc rgb '#9a9aa0' title 'lost',"
      << " '' using 1:($2+$3+$4+$5+$6) with filledcurves x1 lc rgb '#4dd9d9' title 'outside pressure',"
      << " '' using 1:($2+$3+$4+$5) with filledcurves x1 lc rgb '#c773f2' title 'gas',"
      << " '' using 1:($2+$3+$4) with filledcurves x1 lc rgb '#598cff' title 'gravity',"
      << " '' using 1:($2+$3) with filledcurves x1 lc rgb '#66cc4d' title 'springs',"
      << " '' using 1:2 with filledcurves x1 lc rgb '#ff9933' title 'kinetic',"
      << " '' using 1:($7+$8) lw 2 lc rgb '#000000' title 'total + lost',"
      << " '' using 1:($7+$8-$16) lw 1 dt 2 lc rgb '#c0392b' title 'the start'\n"
      << "set title 'Where the energy went (put in counts negative)'\n"
      << "plot " << gnuplotString(data) << " using 1:9 lw 2 lc rgb '#7f8c8d' title 'drag',"
      << " '' using 1:10 lw 2 lc rgb '#2c3e50' title 'floor bounces',"
      << " '' using 1:11 lw 2 lc rgb '#d35400' title 'contacts',"
      << " '' using 1:12 lw 2 lc rgb '#16a085' title 'escaped',"
      << " '' using 1:13 lw 1 lc rgb '#8e44ad' title 'outside rule',"
      << " '' using 1:(-$14) lw 2 lc rgb '#f1c40f' title 'inflate ramp',"
      << " '' using 1:(-$15) lw 2 lc rgb '#e67e22' title 'the user',"
      << " '' using 1:(-$20) lw 2 lc rgb '#b03a2e' title 'programs'' contacts'\n"
      << "set key inside top right opaque\nset title 'Drift: total + lost - the start (the integrator''s error)'\n"
      << "plot " << gnuplotString(data) << " using 1:16 lw 2 lc rgb '#c0392b' title 'drift'\n"
      << "unset x2tics\nunset x2label\nunset link x2\nunset arrow 1\nunset label 1\nset xtics mirror\n"
      << "set autoscale x\nset title 'Gas law: inside pressure against volume'\n"
      << "set xlabel 'volume (model units^3)'\nset ylabel 'pressure'\nset key top right\n"
      << "plot " << gnuplotString(data) << " using 17:18 with lines lw 1 lc rgb '#c773f2' title 'the body (inside)',"
      << " '' using 17:19 with lines lw 1 lc rgb '#4dd9d9' title 'outside, at its height',"
      << " " << amount << "/x lw 2 dt 2 lc rgb '#000000' title 'p V = " << amount << " (gas law, last step)'\n"
      << "unset multiplot\nset output\n";
    return s.str();
}

/// The rows as gnuplot reads them, thinned to at most kMaxPoints.
std::string chartData(const Trace& trace) {
    std::string out;
    const std::size_t stride = (trace.rows.size() + kMaxPoints - 1) / kMaxPoints;
    char number[32];
    for (std::size_t r = 0; r < trace.rows.size(); ++r) {
        if (r % stride != 0 && r + 1 != trace.rows.size()) continue;
        for (int c = 0; c < trace.count; ++c) {
            const double v = trace.rows[r][c];
            std::snprintf(number, sizeof number, std::isfinite(v) ? "%.9g" : "NaN", v);
            out += (c ? " " : "") + std::string(number);
        }
        out += '\n';
    }
    return out;
}

/// Has gnuplot draw the chart into `chart`.
bool drawChart(const TempFolder& dir, const std::string& script, std::string& error) {
    const std::string log = dir.file("gnuplot.log");
    if (!writeFileAtomically(dir.file("chart.gp"), script, error)) return false;
    if (runProgram({"gnuplot", dir.file("chart.gp")}, log, error)) return true;
    std::ifstream said(log);
    const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    if (error.find("cannot start") == 0) error += " (install gnuplot, e.g. the package gnuplot-nox)";
    error = error.substr(0, error.find(" (its messages")) + ": " + childSaid(text);
    return false;
}

int plot(const PlotOptions& o) {
    std::string error;
    Trace trace;
    TempFolder dir;
    if (o.ledger) {
        trace.names = kLedgerColumns;
        trace.count = kLedgerColumnCount;
    }
    error = unreadableInput("TRACE", o.input, kTraceFileLimit);
    if (!error.empty() || !prepareOutput(o.output, error) || !readTrace(o.input, trace, error) ||
        !dir.create("wobble-plot", error)) {
        std::cerr << faultLine("wobble plot", error) << "\n";
        return 1;
    }
    if (trace.firstBadStep >= 0)
        std::cerr << "wobble plot: the trace holds values that are not finite from step " << trace.firstBadStep
                  << " on; the chart marks the step and leaves them out\n";
    int width = 0, height = 0;
    readPictureSize(o.size, width, height);
    const std::string script =
        o.ledger ? ledgerScript(dir.file("trace.dat"), dir.file("chart.png"), o.title, trace, width, height)
                 : chartScript(dir.file("trace.dat"), dir.file("chart.png"), o.title, trace, width, height);
    std::ifstream chart;
    if (writeFileAtomically(dir.file("trace.dat"), chartData(trace), error) && drawChart(dir, script, error)) {
        chart.open(dir.file("chart.png"), std::ios::binary);
        const std::string png((std::istreambuf_iterator<char>(chart)), std::istreambuf_iterator<char>());
        if (writeFileAtomically(o.output, png, error)) {
            std::cerr << faultLine("wobble plot", std::to_string(trace.rows.size()) + " steps drawn to " + o.output)
                      << "\n";
            return 0;
        }
    }
    std::cerr << faultLine("wobble plot", error) << "\n";
    return 1;
}

/// TRACE with .png for .csv (or added).
std::string chartName(const std::string& input) {
    const std::string ext = ".csv";
    const bool csv = input.size() > ext.size() && input.compare(input.size() - ext.size(), ext.size(), ext) == 0;
    return (csv ? input.substr(0, input.size() - ext.size()) : input) + ".png";
}

/// What `wobble plot --help` says above its options.
const char* const kPlotAbout = R"(draw a trace of 'wobble run --trace' as a PNG chart
Draws the trace as a PNG chart (made by gnuplot): volume, inflate factor and balls,
kinetic energy, and the lowest and highest node over time, in steps and in model time.
With --ledger: the energy ledger instead (the energies stacked with what was lost, where
the energy went, the drift) and the gas law's diagram of the first body.)";
/// What `wobble plot --help` says below its options.
const char* const kPlotNotes = R"(Example:
  wobble mesh generate balloon -o balloon.mesh
  wobble run --mesh balloon.mesh --steps 600 --trace run.csv
  wobble plot run.csv -o run.png --title "the balloon"
  wobble plot run.csv --ledger -o ledger.png)";

}  // namespace

void addPlotCommand(CLI::App& app, int& status) {
    auto o = std::make_shared<PlotOptions>();
    CLI::App* p = addCommand(app, "plot", kPlotAbout, kPlotNotes);
    p->add_option("TRACE", o->input, "the trace file")->required();
    addFileOption(*p, "-o,--output", o->output, "the chart (default: TRACE with .png instead of .csv)");
    p->add_option("--title", o->title, "the chart's title (default: the trace's file name)")->option_text("TEXT");
    addSizeOption(*p, o->size, "picture size in pixels (default 1200x800)", kSmallestChart, kLargestChart);
    p->add_flag("--ledger", o->ledger, "draw the energy ledger and the gas law's diagram instead");
    p->callback([o, &status] {
        if (o->output.empty()) o->output = chartName(o->input);
        if (o->title.empty()) o->title = o->input.substr(o->input.find_last_of('/') + 1);
        const std::string overlap = overlappingFiles({{"TRACE", o->input}}, {{"-o", o->output}});
        if (!overlap.empty()) throw UsageError(overlap);
        status = plot(*o);
    });
}
