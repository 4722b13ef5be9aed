#include "tools/RunCommand.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/MeshFile.h"
#include "io/Printable.h"
#include "io/StateFile.h"
#include "model/OutputFiles.h"
#include "playground/History.h"
#include "playground/Script.h"
#include "playground/Trace.h"
#include "sim/World.h"
#include "tools/CommandLine.h"
#include "tools/ProgressBar.h"

namespace {

struct RunOptions : SceneOptions {
    std::string stateFile, traceFile;
};

/// Every file the run reads or writes, checked before the body is loaded:
/// an events file that is a readable file, outputs that can be written.
/// False after one line on standard error.
bool checkFiles(const RunOptions& o) {
    std::string problem = o.eventsFile.empty() ? "" : unreadableInput("--events", o.eventsFile, kEventsFileLimit);
    for (const std::string& out : {o.stateFile, o.traceFile})
        if (problem.empty() && !out.empty()) prepareOutput(out, problem);
    if (problem.empty()) return true;
    std::cerr << faultLine("wobble run", problem) << "\n";
    return false;
}

/// Runs the scene `steps` steps with the scripted events as the playground
/// does (playground/Script.h), writing a trace row after each step; returns
/// the step after which the state was no longer finite, or -1.
long long runSteps(World& world, const std::vector<SceneEvent>& events, long long steps, std::FILE* trace) {
    ProgressBar progress(steps, "steps");
    auto afterStep = [&](long long done) {
        if (trace) playground::writeTraceRow(trace, done, world);
        progress.update(done);
    };
    // A record that went back in time replays through a history of its own.
    const long long lostAt = hasRewind(events) ? playground::playEventsWithRewinds(world, events, steps, afterStep)
                                               : playground::playEvents(world, events, steps, afterStep);
    progress.finish();
    return lostAt;
}

int runScene(const RunOptions& o) {
    if (!checkFiles(o)) return 1;
    std::vector<SceneEvent> events;
    std::string problem;
    if (!o.eventsFile.empty() && !playground::readEvents(o.eventsFile, events, problem)) {
        std::cerr << faultLine("wobble run", problem) << "\n";
        return 1;
    }
    // A recorded session ends with its step count: it needs no --steps.
    const long long steps = o.steps >= 0 ? o.steps : std::max(endStep(events), 0LL);

    // With the state or the trace on standard output, the loader's console
    // lines go to standard error, so what a script reads stays clean.
    std::ostream& console = o.stateFile == "-" || o.traceFile == "-" ? std::cerr : std::cout;
    RunStart start;
    if (!readRunStart(o, start, "wobble run")) return 1;
    World world(*start.variant);
    if (!startWorld(world, o, start, events, &console, "wobble run")) return 1;
    // Every file is read now: a record's bodies and a scene's meshes are inputs too.
    const std::string overInput = outputOverInput({{"--state", o.stateFile}, {"--trace", o.traceFile}});
    if (!overInput.empty()) {
        std::cerr << faultLine("wobble run", overInput) << "\n";
        return kUsageStatus;
    }
    applyThreads(o, world);
    // The trace's energy columns: the ledger counts as the steps go.
    if (!o.traceFile.empty()) world.setEnergyLedger(true);

    std::string error;
    PartFile trace(o.traceFile), state(o.stateFile);
    if (!o.traceFile.empty() && !trace.open(error)) {
        std::cerr << faultLine("wobble run", error) << "\n";
        return 1;
    }
    if (trace.stream()) std::fputs(playground::traceHeader().c_str(), trace.stream());
    const long long lostAt = runSteps(world, events, steps, trace.stream());

    bool ok = o.traceFile.empty() || trace.commit(error);
    if (ok && !o.stateFile.empty() && (ok = state.open(error))) {
        writeState(state.stream(), world);
        ok = state.commit(error);
    }
    if (!ok) {
        std::cerr << faultLine("wobble run", error) << "\n";
        return 1;
    }
    if (lostAt >= 0) {
        // Which run: its scene, body or record, as the command line named it.
        const std::string run = !o.sceneFile.empty()    ? o.sceneFile
                                : !o.meshFile.empty()   ? o.meshFile
                                : !o.eventsFile.empty() ? o.eventsFile
                                                        : start.variant->meshFile;
        std::cerr << faultLine("wobble run", run + ": the body became non-finite at step " + std::to_string(lostAt))
                  << "\n";
        return 1;
    }
    return 0;
}

/// What `wobble run --help` says above its options.
const char* const kRunAbout = R"(run a scene headless with scripted keys and write its state)";
/// What `wobble run --help` says below its options.
const char* const kRunNotes = R"(Example:
  wobble mesh generate balloon -o balloon.mesh
  wobble run --mesh balloon.mesh --steps 600 --trace run.csv --state final.txt)";

}  // namespace

int runCommand(int argc, char** argv) {
    CLI::App app("The command-line companion of the Wobbleton programs; everything runs headless.", "wobble");
    setUpWobbleApp(app);
    int status = 0;
    addRunCommand(app, status);
    std::vector<std::string> args{"run"};
    args.insert(args.end(), argv, argv + argc);
    return runCommandLine(app, status, args);
}

void addRunCommand(CLI::App& app, int& status) {
    auto o = std::make_shared<RunOptions>();
    CLI::App* run = addCommand(app, "run", kRunAbout, kRunNotes);
    addSceneOptions(*run, *o, "number of time steps (default: the events file's end line, else 0)");
    addFileOption(*run, "--state", o->stateFile, "write the final state to FILE ('-' for standard output)");
    addFileOption(*run, "--trace", o->traceFile, "write one CSV row per step to FILE ('-' for standard output)");
    run->callback([o, &status] {
        if (o->stateFile == "-" && o->traceFile == "-")
            throw UsageError("--state and --trace cannot both go to standard output");
        const std::string overlap =
            overlappingFiles({{"--mesh", o->meshFile}, {"--scene", o->sceneFile}, {"--events", o->eventsFile}},
                             {{"--state", o->stateFile}, {"--trace", o->traceFile}});
        if (!overlap.empty()) throw UsageError(overlap);
        status = runScene(*o);
    });
}
