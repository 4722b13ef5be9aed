// wobble sweep: a grid of headless runs over two settings or material
// values (playground/Sweep.h), each judged: kept its shape, lost it,
// wobbling or blown up;
// the results as CSV and as a coloured map drawn by gnuplot.

#include "tools/SweepCommand.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/MeshFile.h"
#include "io/Printable.h"
#include "model/OutputFiles.h"
#include "model/Process.h"
#include "playground/Script.h"
#include "playground/Settings.h"
#include "playground/Sweep.h"
#include "sim/Material.h"
#include "sim/WorkerPool.h"
#include "tools/CommandLine.h"
#include "tools/Plot.h"
#include "tools/ProgressBar.h"

namespace {

using playground::SweepAxis;
using playground::SweepRun;
using playground::Verdict;

// Holds the parsed command line. x and y keep the raw NAME=FROM:TO:N text, which the callback
// parses again. steps stays -1 only until the required --steps sets it.
struct SweepOptions {
    std::string scene, variant = "jellona", eventsFile, prefix = "sweep", x, y;
    long long steps = -1;
    int threads = 0;  ///< 0: every core
};

/// An axis's name with its words and unit, for the map's axes.
std::string axisLabel(const SweepAxis& a) {
    // A setting's label reads "words (unit)". A material value's reads "words (material, unit)",
    // or "words (material)" when its unit is an empty C string. The two kinds of name are looked
    // up in separate tables.
    if (!a.material) {
        const playground::Setting* s = playground::findSetting(a.name);
        return std::string(s->label) + " (" + s->unit + ")";
    }
    const MaterialValue* m = findMaterialValue(a.name);
    return std::string(m->label) + " (material" + (*m->unit ? std::string(", ") + m->unit : "") + ")";
}

// Formats with up to nine significant digits and no trailing zeros, so 0.5 prints as "0.5" and
// 0.00001 as "1e-05". Every such double fits the 32-byte buffer.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// The first two header columns are named after the axes. One row follows per run, in the order of
// runs.
std::string csvText(const SweepAxis& x, const SweepAxis& y, const std::vector<SweepRun>& runs) {
    std::string out =
        x.name + "," + y.name + ",verdict,blown_up_at,final_kinetic_energy,final_volume,volume_kept,outline_kept\n";
    for (const SweepRun& r : runs) {
        // A blown-up run leaves volume_kept and outline_kept as empty fields, so every row still
        // has eight columns.
        const bool lost = r.verdict == Verdict::BlownUp;  // no shape to judge
        out += number(r.x) + "," + number(r.y) + "," + verdictName(r.verdict) + "," + std::to_string(r.blownUpAt) +
               "," + number(r.finalEnergy) + "," + number(r.finalVolume) + "," + (lost ? "" : number(r.volumeKept)) +
               "," + (lost ? "" : number(r.outlineKept)) + "\n";
    }
    return out;
}

/// Half the distance between two values of an axis: a cell's half width.
double halfCell(const SweepAxis& a) { return a.count > 1 ? (a.to - a.from) / (a.count - 1) / 2.0 : 0.5; }

/// The map's script: one coloured cell per run, the stable time step over it.
std::string mapScript(const TempFolder& dir, const playground::SweepPlan& plan, const std::string& title,
                      bool stableLine) {
    // The plot draws each cells.dat row as a box centred on its run's values, coloured by the
    // verdict in column 3.
    const SweepAxis &x = plan.x, &y = plan.y;
    // With 10 values from 0.02 to 0.2, hx = 0.18 / 9 / 2 = 0.01, so each box spans 0.01 either
    // side of its value and neighbouring boxes touch. A one-value axis gets 0.5.
    const double hx = halfCell(x), hy = halfCell(y);
    // Widens the axis by a half cell on each side so the outer boxes show whole. min, max and abs
    // keep the range right when FROM is above TO and h is negative.
    auto range = [](const SweepAxis& a, double h) {
        const double lo = std::min(a.from, a.to) - std::abs(h), hi = std::max(a.from, a.to) + std::abs(h);
        return "[" + number(lo) + ":" + number(hi) + "]";
    };
    std::ostringstream s;
    // The colour range -0.5:3.5 split into four palette colours puts each verdict number 0 to 3 in
    // the middle of its own band. The cbtics names follow that same order.
    s << "set terminal pngcairo size 900,700 font 'sans,11' noenhanced\n"
      << "set output " << gnuplotString(dir.file("map.png")) << "\n"
      << "set title " << gnuplotString(title) << "\n"
      << "set xlabel " << gnuplotString(axisLabel(x)) << "\nset ylabel " << gnuplotString(axisLabel(y)) << "\n"
      << "set xrange " << range(x, hx) << "\nset yrange " << range(y, hy) << "\n"
      << "set cbrange [-0.5:3.5]\nset palette maxcolors 4\n"
      << "set palette defined (0 '#3a9b5c', 1 '#8e6bbf', 2 '#f2c94c', 3 '#c0392b')\n"
      << "set cbtics ('kept its shape' 0, 'lost its shape' 1, 'wobbling' 2, 'blown up' 3)\nset cbtics scale 0\n"
      << "set key outside bottom center horizontal\nset tics out\n"
      << "set rmargin 18\n"  // room for the colour bar's longest name
      << "plot " << gnuplotString(dir.file("cells.dat")) << " using 1:2:(" << number(std::abs(hx)) << "):("
      << number(std::abs(hy)) << "):3 with boxxyerror fill solid 1.0 noborder lc palette notitle";
    // The black line is drawn only when drawMap found stable time step points to put in
    // stable.dat.
    if (stableLine)
        s << ", " << gnuplotString(dir.file("stable.dat"))
          << " using 1:2 with linespoints lw 3 pt 7 ps 0.8 lc rgb 'black' title 'stable time step estimate "
             "(stable substep x substeps, as built)'";
    // A bare "set output" closes the PNG, so the file is complete when gnuplot exits.
    s << "\nset output\n";
    return s.str();
}

// Writes cells.dat (x, y, verdict number per run), stable.dat and map.gp into dir, runs gnuplot on
// map.gp, and reads the resulting map.png into png. Any failing step returns false with error set.
bool drawMap(const TempFolder& dir, const playground::SweepPlan& plan, const std::vector<SweepRun>& runs,
             const std::string& title, std::string& png, std::string& error) {
    std::string cells;
    for (const SweepRun& r : runs)
        cells += number(r.x) + " " + number(r.y) + " " + std::to_string(int(r.verdict)) + "\n";
    // Over the map, where one axis is the time step: the stable time step
    // for each value of the other.
    const bool xTime = plan.x.name == "time-step", yTime = plan.y.name == "time-step";
    // Stays empty unless exactly one axis is time-step. If both or neither are, there is no other
    // axis to follow.
    std::string stable;
    // For each value of the other axis, the estimate is taken with the time-step axis at its FROM
    // value.
    if (xTime != yTime) {
        const SweepAxis& other = xTime ? plan.y : plan.x;
        for (int i = 0; i < other.count; ++i) {
            const double v = other.value(i);
            // Points are written in map coordinates. With time-step across, each line is "estimate
            // value"; with time-step up, it is "value estimate".
            const double t = xTime ? playground::sweepStableTimeStep(plan, plan.x.from, v)
                                   : playground::sweepStableTimeStep(plan, v, plan.y.from);
            stable += xTime ? number(t) + " " + number(v) + "\n" : number(v) + " " + number(t) + "\n";
        }
    }
    const std::string log = dir.file("gnuplot.log");
    // stable.dat is written even when empty, and mapScript then leaves the line out. The chain
    // stops at the first failed write, whose error is already set.
    if (!writeFileAtomically(dir.file("cells.dat"), cells, error) ||
        !writeFileAtomically(dir.file("stable.dat"), stable, error) ||
        !writeFileAtomically(dir.file("map.gp"), mapScript(dir, plan, title, !stable.empty()), error))
        return false;
    // On failure, the child's messages are read back from gnuplot.log for the error.
    if (!runProgram({"gnuplot", dir.file("map.gp")}, log, error)) {
        std::ifstream said(log);
        const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
        // An error starting with "cannot start" means gnuplot itself could not be launched, so a
        // hint to install it is added.
        if (error.find("cannot start") == 0) error += " (install gnuplot, e.g. the package gnuplot-nox)";
        // Cuts the error at " (its messages", keeping all of it when that text is absent, and
        // appends what childSaid picks from the log.
        error = error.substr(0, error.find(" (its messages")) + ": " + childSaid(text);
        return false;
    }
    std::ifstream in(dir.file("map.png"), std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Checks run in order: readable inputs, writable outputs, events read, no rewind records, then the
// temp folder. Each step runs only while problem is empty, so only the first problem is printed,
// with exit status 1.
int sweep(const SweepOptions& o, const SweepAxis& x, const SweepAxis& y) {
    const std::string csv = o.prefix + ".csv", pngName = o.prefix + ".png";
    // A SCENE-OR-MESH that names a variant has no file of its own to read.
    const bool variantName = findVariant(o.scene.c_str()) != nullptr;
    // Each kind of input has its own size limit: events, scene file or mesh file.
    std::string problem = o.eventsFile.empty() ? "" : unreadableInput("--events", o.eventsFile, kEventsFileLimit);
    if (problem.empty() && !variantName)
        problem =
            unreadableInput("SCENE-OR-MESH", o.scene, isSceneFileName(o.scene) ? kSceneFileLimit : kMeshFileLimit);
    for (const std::string& out : {csv, pngName})
        if (problem.empty()) prepareOutput(out, problem);
    playground::SweepPlan plan;
    if (problem.empty() && !o.eventsFile.empty()) playground::readEvents(o.eventsFile, plan.events, problem);
    // A rewind record is refused and reported by its file and line.
    for (const SceneEvent& e : plan.events)
        if (problem.empty() && e.kind == EventKind::Rewind)
            problem = o.eventsFile + ":" + std::to_string(e.line) +
                      ": a record that goes back in time (rewind) is replayed by wobble run, not swept";
    TempFolder dir;
    if (problem.empty()) dir.create("wobble-sweep", problem);
    if (!problem.empty()) {
        std::cerr << faultLine("wobble sweep", problem) << "\n";
        return 1;
    }
    // The variant comes from SCENE-OR-MESH when it names one, else from --variant.
    plan.variant = findVariant((variantName ? o.scene : o.variant).c_str());
    SceneOptions scene;
    scene.variant = plan.variant->name;
    scene.meshFile = variantName ? "" : o.scene;
    // A scene file refuses material axes, and its own variant replaces the one found above.
    if (isSceneFileName(o.scene)) {
        playground::LoadedScene loaded;
        std::string error;
        if (x.material || y.material) error = o.scene + ": a scene file is swept over settings, not material values";
        if (error.empty()) playground::loadScene(o.scene, loaded, error);
        if (!error.empty()) {
            std::cerr << faultLine("wobble sweep", error) << "\n";
            return 1;
        }
        plan.variant = loaded.variant;
        plan.scene = std::move(loaded);
    } else {
        // Otherwise a World is started once, with the events, to get the starting body every run
        // shares. Returns 1 when startWorld fails.
        World start(*plan.variant);
        RunStart bodyOnly;
        bodyOnly.variant = plan.variant;
        if (!startWorld(start, scene, bodyOnly, plan.events, nullptr, "wobble sweep")) return 1;
        plan.body = start.body();
    }
    plan.x = x;
    plan.y = y;
    plan.steps = o.steps;
    // Every file is read now: a record's bodies and a scene's meshes are inputs too.
    const std::string overInput = outputOverInput({{"-o", csv}, {"-o", pngName}});
    if (!overInput.empty()) {
        std::cerr << faultLine("wobble sweep", overInput) << "\n";
        return kUsageStatus;
    }

    // --threads left at 0 means one run per hardware thread.
    const int threads = o.threads > 0 ? o.threads : WorkerPool::hardwareThreads();
    const int total = x.count * y.count;
    ProgressBar progress(total, "runs");
    const auto start = std::chrono::steady_clock::now();
    // runSweep calls back with the number of finished runs, which moves the progress bar.
    const std::vector<SweepRun> runs = playground::runSweep(plan, threads, [&](int done) { progress.update(done); });
    progress.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Counts are indexed by verdict number. The summary reads indexes 0 to 3 as kept its shape,
    // lost its shape, wobbling and blown up, the same order as the map's colours.
    int counts[playground::kVerdictCount] = {};
    for (const SweepRun& r : runs) ++counts[int(r.verdict)];
    // Keeps what follows the last '/'. With no '/', npos + 1 wraps to 0 and the whole text is
    // kept.
    const std::string sceneName = o.scene.substr(o.scene.find_last_of('/') + 1);
    const std::string title =
        sceneName + ": " + std::to_string(total) + " runs of " + std::to_string(o.steps) + " steps";
    std::string png, error;
    // The CSV is written before the map is drawn, so a gnuplot failure still leaves PREFIX.csv on
    // disk. The PNG is written last.
    if (!writeFileAtomically(csv, csvText(x, y, runs), error) || !drawMap(dir, plan, runs, title, png, error) ||
        !writeFileAtomically(pngName, png, error)) {
        std::cerr << faultLine("wobble sweep", error) << "\n";
        return 1;
    }
    char said[300];
    std::snprintf(said, sizeof said,
                  "wobble sweep: %d runs (%d x %d) of %lld steps on %d thread%s in %.1f s: %d kept its shape, %d "
                  "lost its shape, %d wobbling, %d blown up; %s, %s\n",
                  total, x.count, y.count, o.steps, threads, threads == 1 ? "" : "s", seconds, counts[0], counts[1],
                  counts[2], counts[3], csv.c_str(), pngName.c_str());
    // The summary goes to stderr, the same stream as the progress bar and the fault lines.
    std::cerr << said;
    return 0;
}

/// What `wobble sweep --help` says above its options.
const char* const kSweepAbout = R"(a stability map: a grid of headless runs over two values
Runs the scene once for every pair of values on the grid, on every core, and judges each run:
blown up (its numbers no longer finite, or its kinetic energy running away, as the playground's
guard judges it), wobbling (the kinetic energy over the last quarter of the steps does not stay
below 1% of the largest it had), kept its shape (settled, its volume within 10% of the volume as
built and its outline, front and side around its centre, overlapping the outline as built by 80%
or more) or lost its shape (settled without them). NAME is a setting (wobble list settings) or a material value
(wobble list materials; those build the body again). Writes PREFIX.csv, a row per run, and
PREFIX.png, the map (with the stable time step estimate over it when one axis is time-step).)";
/// What `wobble sweep --help` says below its options.
const char* const kSweepNotes = R"(Example:
  wobble mesh generate balloon -o balloon.mesh
  wobble sweep balloon.mesh --x time-step=0.02:0.2:10 --y stiffness-scale=0.5:5:10 --steps 600 -o map)";

// Parses the axis only to report a bad one at parse time. The parsed axis is thrown away, and the
// callback parses the text again.
CLI::Validator axisCheck() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            SweepAxis axis;
            std::string error;
            return playground::parseSweepAxis(text, axis, error) ? "" : error;
        },
        "");
}

}  // namespace

// The options live in a shared_ptr so the callback, which runs after this function returns, still
// owns them.
void addSweepCommand(CLI::App& app, int& status) {
    auto o = std::make_shared<SweepOptions>();
    CLI::App* s = addCommand(app, "sweep", kSweepAbout, kSweepNotes);
    s->add_option("SCENE-OR-MESH", o->scene,
                  "jellona or mesh (the variant with its own body file in the working directory), or a mesh file")
        ->required();
    s->add_option("--x", o->x, "the map's across axis: N values from FROM to TO")
        ->option_text("NAME=FROM:TO:N")
        ->required()
        ->check(axisCheck());
    s->add_option("--y", o->y, "the map's up axis")->option_text("NAME=FROM:TO:N")->required()->check(axisCheck());
    s->add_option("--steps", o->steps, "steps of each run; one step is 0.05 model time units at the shipped step")
        ->option_text("K")
        ->required()
        ->check(wholeNumber(1, 100000000));
    addFileOption(*s, "-o,--output", o->prefix, "write PREFIX.csv and PREFIX.png (default: sweep)")
        ->option_text("PREFIX");
    s->add_option("--variant", o->variant, "with a mesh file: the scene of jellona (default) or of jellona_mesh")
        ->option_text("jellona|mesh")
        ->check(oneOf({"jellona", "mesh"}, "variant"));
    addFileOption(*s, "--events", o->eventsFile, "events applied in every run, as wobble run applies them");
    s->add_option("--threads", o->threads, "runs at once (default: every core); any count gives the same results")
        ->option_text("N")
        ->check(wholeNumber(1, 256));
    s->callback([o, &status] {
        SweepAxis x, y;
        std::string error;
        // The errors are not checked here because axisCheck has already accepted both texts.
        playground::parseSweepAxis(o->x, x, error);
        playground::parseSweepAxis(o->y, y, error);
        // The same name on both axes is refused as a usage error before anything is read.
        if (x.name == y.name) throw UsageError("--x and --y name the same value, " + x.name);
        // Refuses an output that is the same file as SCENE-OR-MESH or the events file.
        const std::string overlap = overlappingFiles({{"SCENE-OR-MESH", o->scene}, {"--events", o->eventsFile}},
                                                     {{"-o", o->prefix + ".csv"}, {"-o", o->prefix + ".png"}});
        if (!overlap.empty()) throw UsageError(overlap);
        status = sweep(*o, x, y);
    });
}
