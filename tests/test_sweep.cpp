// The stability map's runner: each run of the grid is the run `wobble run`
// makes with the same values set at its start, judged from its kinetic
// energy, whatever the number of threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/MeshFile.h"
#include "playground/Playground.h"
#include "playground/Sweep.h"
#include "tests/TestSupport.h"
#include "tools/CommandLine.h"
#include "tools/RunCommand.h"
#include "tools/SweepCommand.h"

namespace {

using playground::SweepAxis;
using playground::SweepPlan;
using playground::SweepRun;
using playground::Verdict;

SweepAxis axis(const std::string& text) {
    SweepAxis a;
    std::string error;
    EXPECT_TRUE(playground::parseSweepAxis(text, a, error)) << error;
    return a;
}

SweepPlan balloonPlan(const std::string& x, const std::string& y, long long steps) {
    SweepPlan plan;
    plan.variant = &kJellonaVariant;
    MeshParse mesh = loadMeshFile(std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh");
    EXPECT_TRUE(mesh.body) << mesh.error;
    plan.body = std::move(*mesh.body);
    plan.x = axis(x);
    plan.y = axis(y);
    plan.steps = steps;
    return plan;
}

/// The trace of `wobble run` on the balloon with `events`: kinetic energy and volume per step.
/// A trace's row: the kinetic energy, the volume and the lowest node.
struct TraceRow {
    double energy, volume, lowest;
};

std::vector<TraceRow> runTrace(const std::string& events, long long steps) {
    TempFile eventsFile("", "sweep.events"), trace("", "sweep.csv");
    std::ofstream(eventsFile.path()) << events;
    CLI::App app("", "wobble");
    setUpWobbleApp(app);
    int status = 0;
    addRunCommand(app, status);
    captureConsole([&] {
        runCommandLine(app, status,
                       {"run", "--mesh", std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh", "--events",
                        eventsFile.path(), "--steps", std::to_string(steps), "--trace", trace.path()});
    });
    std::ifstream in(trace.path());
    std::vector<TraceRow> rows;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<double> f;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, ',');) f.push_back(std::strtod(field.c_str(), nullptr));
        rows.push_back({f[4], f[2], f[5]});
    }
    return rows;
}

// A 3 x 3 grid from settled to blown up: each cell is the run wobble run
// makes with those values set at step 0, and its verdict is what that run's
// kinetic energy says (see kSettledShare and the guard's runaway).
TEST(Sweep, VerdictsAgreeWithSingleRunsOfTheSameValues) {
    const SweepPlan plan = balloonPlan("time-step=0.05:0.25:3", "stiffness-scale=1:5:3", 400);
    const std::vector<SweepRun> runs = playground::runSweep(plan, 2);
    ASSERT_EQ(runs.size(), 9u);
    int seen[playground::kVerdictCount] = {};
    for (const SweepRun& r : runs) {
        SCOPED_TRACE("time-step " + std::to_string(r.x) + ", stiffness-scale " + std::to_string(r.y));
        ++seen[int(r.verdict)];
        char events[200];
        std::snprintf(events, sizeof events, "0 set time-step %.9g\n0 set stiffness-scale %.9g\n", r.x, r.y);
        const auto trace = runTrace(events, plan.steps);
        double peak = 0.0, late = 0.0;
        long long lost = -1;
        for (std::size_t s = 0; s < trace.size() && lost < 0; ++s) {
            const double e = trace[s].energy;
            // Lost numbers, a skin turned inside out or through the floor,
            // or a run-away energy.
            if (!std::isfinite(e) || trace[s].volume < 0.0 ||
                trace[s].lowest < -playground::Playground::kFarBelowFloor ||
                (e > playground::Playground::kRunawayFloor &&
                 e > playground::Playground::kRunawayFactor * std::max(peak, 1.0)))
                lost = static_cast<long long>(s) + 1;
            peak = std::max(peak, e);
            if (static_cast<long long>(s) >= plan.steps - plan.steps / 4) late = std::max(late, e);
        }
        EXPECT_EQ(r.blownUpAt, lost);
        if (lost >= 0) {
            EXPECT_EQ(r.verdict, Verdict::BlownUp);
            continue;
        }
        // Settled or not; a settled run is judged by its shape too (below).
        EXPECT_EQ(r.verdict == Verdict::Wobbling, late > playground::kSettledShare * peak);
        // As the trace writes them: nine digits.
        char energy[32];
        std::snprintf(energy, sizeof energy, "%.9g", r.finalEnergy);
        EXPECT_EQ(std::strtod(energy, nullptr), trace.back().energy);
        EXPECT_EQ(r.finalVolume, float(trace.back().volume));
    }
    // The grid reaches both ends.
    EXPECT_GT(seen[int(Verdict::KeptShape)] + seen[int(Verdict::LostShape)] + seen[int(Verdict::Wobbling)], 0);
    EXPECT_GT(seen[int(Verdict::BlownUp)], 0);
}

TEST(Sweep, ResultsDoNotDependOnTheThreads) {
    // A material value rebuilds the body in each run.
    const SweepPlan plan = balloonPlan("bending=0:200:3", "time-step=0.05:0.2:2", 150);
    const std::vector<SweepRun> one = playground::runSweep(plan, 1);
    const std::vector<SweepRun> three = playground::runSweep(plan, 3);
    ASSERT_EQ(one.size(), 6u);
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].x, three[i].x);
        EXPECT_EQ(one[i].y, three[i].y);
        EXPECT_EQ(one[i].verdict, three[i].verdict);
        EXPECT_EQ(one[i].blownUpAt, three[i].blownUpAt);
        EXPECT_EQ(one[i].finalEnergy, three[i].finalEnergy);
        EXPECT_EQ(one[i].finalVolume, three[i].finalVolume);
    }
    // x runs fastest; the bending springs make a stiffer, other body.
    EXPECT_EQ(one[1].x, 100.0);
    EXPECT_EQ(one[1].y, 0.05);
    EXPECT_NE(one[0].finalVolume, one[2].finalVolume);
}

// Settled is not enough: the balloon with too little gas comes to rest
// having lost about 30 % of its volume, and has not kept its shape. With
// its own gas it keeps both its volume and its outline. The CSV says both
// measures beside the verdict.
TEST(Sweep, OnlyABodyThatKeptItsVolumeAndOutlineKeptItsShape) {
    SweepPlan plan = balloonPlan("gas=5.5:8:2", "drag=0.1:0.1:1", 1500);
    const std::vector<SweepRun> runs = playground::runSweep(plan, 2);
    ASSERT_EQ(runs.size(), 2u);
    const SweepRun &starved = runs[0], &full = runs[1];
    for (const SweepRun& r : runs) EXPECT_NE(r.verdict, Verdict::Wobbling) << "gas " << r.x << ": not at rest";
    EXPECT_NEAR(starved.volumeKept, 0.7, 0.05);
    EXPECT_EQ(starved.verdict, Verdict::LostShape);
    EXPECT_NEAR(full.volumeKept, 1.0, playground::kVolumeKeptShare);
    EXPECT_GE(full.outlineKept, playground::kOutlineKeptOverlap);
    EXPECT_EQ(full.verdict, Verdict::KeptShape);

    TempFile csv("", "map.csv");
    const std::string prefix = csv.path().substr(0, csv.path().size() - 4);
    TempFile mesh(readAll(std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh"), "balloon.mesh");
    CLI::App app("", "wobble");
    setUpWobbleApp(app);
    int status = 0;
    addSweepCommand(app, status);
    const Console said = captureConsole([&] {
        runCommandLine(app, status,
                       {"sweep", mesh.path(), "--x", "gas=5.5:8:2", "--y", "drag=0.1:0.1:1", "--steps", "1500",
                        "--threads", "2", "-o", prefix});
    });
    std::remove((prefix + ".png").c_str());
    ASSERT_EQ(status, 0) << said.err;
    EXPECT_NE(said.err.find(": 1 kept its shape, 1 lost its shape, 0 wobbling, 0 blown up;"), std::string::npos)
        << said.err;
    std::istringstream lines(readAll(csv.path()));
    std::string header, first, second;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(header, "gas,drag,verdict,blown_up_at,final_kinetic_energy,final_volume,volume_kept,outline_kept");
    EXPECT_EQ(first.rfind("5.5,0.1,lost-its-shape,-1,", 0), 0u) << first;
    EXPECT_EQ(second.rfind("8,0.1,kept-its-shape,-1,", 0), 0u) << second;
    char kept[64];
    std::snprintf(kept, sizeof kept, ",%.9g,%.9g", starved.volumeKept, starved.outlineKept);
    EXPECT_EQ(first.substr(first.size() - std::strlen(kept)), kept);
}

}  // namespace
