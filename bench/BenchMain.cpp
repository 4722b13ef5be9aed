// wobble_bench: the step, loader, peer and draw benchmarks in one run, then
// a summary table with the figures the targets name.
//
//   wobble_bench [--max-nodes=N] [--no-bullet] [--no-draw] [--threads=N] [--mesh-dir=DIR]
//                [--asset-dir=DIR] [Google Benchmark flags]
//
// --threads=N: the step_threads benchmarks step on N threads (default: every
// core); 1 leaves them out.
//
// --benchmark_out=FILE writes CSV, one row per run (and per median of
// repetitions), whatever --benchmark_out_format says.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/BenchRegistry.h"
#include "model/BenchScenes.h"
#include "sim/WorkerPool.h"

namespace {

/// The console output as usual, and every run's figures kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // One benchmark's result as the summary reads it; the times are in nanoseconds, whatever unit
    // the benchmark reports in.
    struct Figures {
        double cpuNs = 0.0;   // per iteration
        double realNs = 0.0;  // per iteration
        std::map<std::string, double> counters;
        // An errored run stays in the map, but find() hides it and errors_ counts it.
        bool error = false;
    };

    // Keeps at most one Figures per plain name, because each accepted run overwrites the entry.
    // With repetitions, the last one kept is the median, which the library reports after them;
    // mean, stddev and the other aggregates are skipped.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions, the median stands for the benchmark.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            Figures f;
            // The library's multiplier is units per second, so this factor turns the run's unit
            // into nanoseconds. For microseconds it is 1e9 / 1e6 = 1000, and 12.5 us per iteration
            // becomes 12500 ns.
            const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            f.cpuNs = run.GetAdjustedCPUTime() * toNs;
            f.realNs = run.GetAdjustedRealTime() * toNs;
            for (const auto& [name, counter] : run.counters) f.counters[name] = counter.value;
            f.error = run.error_occurred;
            // Counted for every accepted run, so each failed repetition adds one; main turns any
            // count above zero into exit status 1.
            if (f.error) ++errors_;
            // The median comes after the repetitions and replaces them.
            figures_[plainName(run.run_name.function_name)] = f;
        }
        // The console output still comes from the base class, after the figures are taken.
        ConsoleReporter::ReportRuns(runs);
    }

    /// "draw/162/real_time" and "first_frame/162/iterations:20/real_time"
    /// as registered: "draw/162", "first_frame/162".
    static std::string plainName(const std::string& name) {
        // Splits at every '/' and keeps the parts with neither ':' nor "_time". From
        // "first_frame/162/iterations:20/real_time" it keeps first_frame and 162, drops
        // iterations:20 and real_time, and returns "first_frame/162".
        std::string plain, part;
        std::size_t start = 0;
        // The <= also visits the part after the last '/', since end is clamped to size and start
        // moves one past it. An empty name gives one empty part and returns "".
        while (start <= name.size()) {
            const std::size_t end = std::min(name.find('/', start), name.size());
            part = name.substr(start, end - start);
            if (part.find(':') == std::string::npos && part.find("_time") == std::string::npos)
                plain += (plain.empty() ? "" : "/") + part;
            start = end + 1;
        }
        return plain;
    }

    const Figures* find(const std::string& name) const {
        const auto it = figures_.find(name);
        // Missing and errored runs both come back as null, so every table treats a failed
        // benchmark as one that did not run.
        return it == figures_.end() || it->second.error ? nullptr : &it->second;
    }

    int errors() const { return errors_; }

private:
    // Keyed by plainName, which gives the names the summary tables build, such as "step/642".
    std::map<std::string, Figures> figures_;
    int errors_ = 0;
};

/// The file output (--benchmark_out=FILE): one CSV row per run with the same
/// columns for every run, whichever counters it has (the library's own CSV
/// writer wants every run to have the same counters).
class CsvReporter : public benchmark::BenchmarkReporter {
public:
    // Writes the header once, before any run; returning true lets the library go on to run the
    // benchmarks.
    bool ReportContext(const Context&) override {
        GetOutputStream() << "name,iterations,real_time,cpu_time,time_unit";
        for (const char* c : kColumns) GetOutputStream() << "," << c;
        GetOutputStream() << ",error\n";
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        std::ostream& out = GetOutputStream();
        for (const Run& run : runs) {
            // Times stay in the run's own unit, named in the time_unit column, and are not
            // converted as they are in the summary.
            out << '"' << run.benchmark_name() << "\"," << run.iterations << "," << run.GetAdjustedRealTime() << ","
                << run.GetAdjustedCPUTime() << "," << benchmark::GetTimeUnitString(run.time_unit);
            // A counter the run lacks leaves an empty cell, so every row has the same counter
            // columns in the order of kColumns.
            for (const char* c : kColumns) {
                out << ",";
                const auto it = run.counters.find(c);
                if (it != run.counters.end()) out << it->second.value;
            }
            // The error column is empty for a run that succeeded.
            out << "," << (run.error_occurred ? "\"" + run.error_message + "\"" : std::string()) << "\n";
        }
        out.flush();
    }

private:
    static constexpr const char* kColumns[] = {"nodes",          "balls",         "ns_per_node",    "bytes_per_second",
                                               "triangles",      "scene_ms",      "bare_ms",        "scene_over_bare",
                                               "scene_calls_ms", "bare_calls_ms", "flops_per_node", "bytes_per_node",
                                               "gflops",         "gbytes_per_s"};
};

// Returns zero for a null result or a missing counter, so table code can read any counter without
// checks; the "-" cells come from the callers' own null tests.
double counter(const SummaryReporter::Figures* f, const char* name) {
    if (!f) return 0.0;
    const auto it = f->counters.find(name);
    return it == f->counters.end() ? 0.0 : it->second;
}

std::string fixed(double value, int decimals) {
    char text[64];
    // %.*f takes the precision from decimals, so fixed(12.345, 1) gives "12.3".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

/// The step against the machine's limits: how long a step would take at the
/// peak arithmetic rate or at the memory bandwidth, whichever is longer, and
/// how far the measured step is from that.
/// The triad's bandwidth, GB/s, on `threads` threads at the smallest
/// measured footprint that holds `bytes` (the level of the memory the
/// step's arrays live in); 0 if not measured.
double bandwidthFor(const SummaryReporter& r, double bytes, int threads, double* footprint) {
    // Levels are tried in the listed order. Each measured one overwrites best and *footprint, and
    // the loop stops at the first whose footprint counter holds bytes, so a size above every
    // footprint ends on the last measured level. Levels not measured at this thread count are
    // skipped.
    double best = 0.0;
    *footprint = 0.0;
    for (const char* level : {"768k", "12288k", "196608k"}) {
        const auto* f = r.find(std::string("machine/bandwidth/") + level + "/" + std::to_string(threads));
        if (!f) continue;
        best = counter(f, "gbytes_per_s");
        *footprint = counter(f, "footprint");
        if (bytes <= *footprint) break;
    }
    return best;
}

void printRoofline(const SummaryReporter& r) {
    // Without the one-thread peak there is no roof, so the whole section is left out.
    const auto* flops1 = r.find("machine/flops/1");
    if (!flops1) return;
    const double peak = counter(flops1, "gflops");
    std::printf(
        "\nRoofline, one thread: peak %.1f GFLOP/s (%g lanes, adds and multiplies, no FMA); bandwidth of a\n"
        "triad at the memory level the step's arrays fit in\n\n",
        peak, counter(flops1, "lanes"));
    std::printf(
        "| nodes | arrays MB | flops/node | bytes/node | ns/node | GFLOP/s | GB/s | bandwidth GB/s | roof "
        "ns/node | bound | step/roof |\n");
    std::printf(
        "|------:|----------:|-----------:|-----------:|--------:|--------:|-----:|---------------:|-----:"
        "------:|:------|----------:|\n");
    for (const BenchBody& body : benchBodies()) {
        const auto* step = r.find("step/" + std::to_string(body.nodes));
        if (!step) continue;
        const double ns = counter(step, "ns_per_node");
        const double f = counter(step, "flops_per_node"), b = counter(step, "bytes_per_node");
        double footprint = 0.0;
        // The arrays a step touches: about half the traffic (most are read
        // once and the slots written and read).
        const double arrays = b * body.nodes / 2.0;
        // Uses one thread, as the step benchmark does. A body whose size finds no measured level
        // is left out of the table.
        const double bandwidth = bandwidthFor(r, arrays, 1, &footprint);
        if (bandwidth <= 0.0) continue;
        // GFLOP/s is flops per nanosecond and GB/s is bytes per nanosecond, so both quotients are
        // ns per node. With f = 200 at a peak of 20 the compute time is 10 ns; with b = 400 at 10
        // GB/s the memory time is 40 ns. The roof is then 40 ns and the body is memory bound, so a
        // measured 60 ns prints step/roof 1.5.
        const double computeNs = f / peak, memoryNs = b / bandwidth;
        const double roof = std::max(computeNs, memoryNs);
        std::printf("| %d | %.1f | %.0f | %.0f | %.1f | %.1f | %.1f | %.1f | %.1f | %s | %.1f |\n", body.nodes,
                    arrays / 1e6, f, b, ns, f / ns, b / ns, bandwidth, roof,
                    computeNs >= memoryNs ? "arithmetic" : "memory", ns / roof);
    }
    // This line appears only when the flops probe ran at the full hardware thread count, which is
    // also the default of --threads.
    const int all = WorkerPool::hardwareThreads();
    if (const auto* flopsN = r.find("machine/flops/" + std::to_string(all))) {
        double footprint = 0.0;
        // 1e12 bytes is above every measured footprint, so bandwidthFor returns the figure of the
        // last measured level.
        std::printf("\nEvery core (%d): peak %.1f GFLOP/s; triad %.1f GB/s beyond the caches\n", all,
                    counter(flopsN, "gflops"), bandwidthFor(r, 1e12, all, &footprint));
    }
}

/// The step's targets in ns per node and step; 0 where none is set.
struct StepTargets {
    double oneThread, allCores;
};
// Targets exist for three node counts only, and 642 nodes has no all-cores target. Any other count
// gets zeros, which printSummary reads as no target.
StepTargets stepTargets(int nodes) {
    if (nodes == 642) return {12.0, 0.0};
    if (nodes == 10242) return {16.0, 10.0};
    if (nodes == 163842) return {25.0, 15.0};
    return {0.0, 0.0};
}

void printSummary(const SummaryReporter& r) {
    std::printf(
        "\nStep, ns per node and step (targets, one thread / all cores: 642 nodes <= 12; 10k <= 16 / 10; 164k <= 25 "
        "/ 15; Bullet at least 8 times slower)\n\n");
    std::printf("| nodes | one thread | all cores | Bullet | Bullet/ours | balls | targets |\n");
    std::printf("|------:|-----------:|----------:|-------:|------------:|------:|:--------|\n");
    for (const BenchBody& body : benchBodies()) {
        const std::string n = std::to_string(body.nodes);
        const auto* ours = r.find("step/" + n);
        const auto* threaded = r.find("step_threads/" + n);
        const auto* peer = r.find("bullet/" + n);
        // A body appears if either our step or the Bullet step ran; with only Bullet, our columns
        // and the targets show "-".
        if (!ours && !peer) continue;
        const double oursNs = counter(ours, "ns_per_node"), threadedNs = counter(threaded, "ns_per_node");
        const double peerNs = counter(peer, "ns_per_node");
        const StepTargets t = stepTargets(body.nodes);
        std::string targets = "-";
        if (ours) {
            // With no one-thread target the body counts as "one ok". The all-cores check needs
            // both a threaded result and a target, and the ratio check needs a Bullet result: ours
            // at 10 ns and Bullet at 90 ns give 9.0, so "ratio ok".
            targets = t.oneThread <= 0.0 || oursNs <= t.oneThread ? "one ok" : "one MISSED";
            if (threaded && t.allCores > 0.0) targets += threadedNs <= t.allCores ? ", all ok" : ", all MISSED";
            if (peer) targets += peerNs / oursNs >= 8.0 ? ", ratio ok" : ", ratio MISSED";
        }
        // The strings from fixed() live until the end of the full expression, so their c_str()
        // pointers stay valid through the printf.
        std::printf("| %d | %s | %s | %s | %s | %s | %s |\n", body.nodes, ours ? fixed(oursNs, 1).c_str() : "-",
                    threaded ? fixed(threadedNs, 1).c_str() : "-", peer ? fixed(peerNs, 1).c_str() : "-",
                    ours && peer ? fixed(peerNs / oursNs, 1).c_str() : "-",
                    ours ? fixed(counter(ours, "balls"), 1).c_str() : "-", targets.c_str());
    }

    printRoofline(r);

    // The frame header is printed once, before the first body with a draw result, and not at all
    // when no draw result exists.
    bool frameHeader = false;
    for (const BenchBody& body : benchBodies()) {
        const auto* draw = r.find("draw/" + std::to_string(body.nodes));
        if (!draw) continue;
        if (!frameHeader) {
            std::printf(
                "\nFrame at 1024 x 768, ms (target: Scene::draw within 10%% of the bare loop; step < 5%% of a "
                "frame)\n\n");
            std::printf(
                "| nodes | triangles | Scene::draw frame | bare loop frame | draw/bare | calls: draw / bare | step | "
                "step share |\n");
            std::printf(
                "|------:|----------:|------------------:|----------------:|----------:|-------------------:|-----:|"
                "-----------:|\n");
            frameHeader = true;
        }
        const double sceneMs = counter(draw, "scene_ms");
        const auto* step = r.find("step/" + std::to_string(body.nodes));
        // This is our step's CPU time per iteration in ms, or 0 without a step result. For
        // example, 0.2 ms against an 8 ms frame prints a step share of 2.50%.
        const double stepMs = step ? step->cpuNs / 1e6 : 0.0;
        std::printf("| %d | %.0f | %.3f | %.3f | %.3f | %.3f / %.3f | %.4f | %.2f%% |\n", body.nodes,
                    counter(draw, "triangles"), sceneMs, counter(draw, "bare_ms"), counter(draw, "scene_over_bare"),
                    counter(draw, "scene_calls_ms"), counter(draw, "bare_calls_ms"), stepMs,
                    sceneMs > 0 ? 100.0 * stepMs / sceneMs : 0.0);
    }
    if (const auto* first = r.find("first_frame/162"))
        std::printf("\nFirst frame (scene, GL state, texture, one frame) in an open window: %.1f ms\n",
                    first->realNs / 1e6);

    for (const BenchBody& body : benchBodies()) {
        const std::string n = std::to_string(body.nodes);
        // A body without a load/file result gets no loader line; missing text or read results
        // print 0 through counter() and the guards.
        const auto* file = r.find("load/file/" + n);
        if (!file) continue;
        const auto* text = r.find("load/text/" + n);
        const auto* read = r.find("load/read/" + n);
        std::printf(
            "\nLoader on the %d-node file: %.0f ms (%.0f MB/s); from memory %.0f ms (%.0f MB/s); "
            "file read alone %.1f ms (%.0f MB/s)\n",
            body.nodes, file->cpuNs / 1e6, counter(file, "bytes_per_second") / 1e6, text ? text->cpuNs / 1e6 : 0.0,
            counter(text, "bytes_per_second") / 1e6, read ? read->cpuNs / 1e6 : 0.0,
            counter(read, "bytes_per_second") / 1e6);
    }
}

// Matches only "name=value": the name must be followed directly by '='. So "--threads" alone and
// "--threadsx=2" give false, while "--threads=" matches with an empty value.
bool takeFlag(const char* arg, const char* name, std::string& value) {
    const std::size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
    value = arg + n + 1;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    BenchOptions options;
    options.threads = WorkerPool::hardwareThreads();
    std::vector<char*> rest;
    bool writesFile = false;
    // The loop starts at 0 so the program name lands first in rest, where the library expects
    // argv[0]; the i > 0 tests keep it from being read as a flag.
    for (int i = 0; i < argc; ++i) {
        std::string value;
        if (i > 0 && takeFlag(argv[i], "--max-nodes", value)) {
            // atoi gives 0 for text that is not a number, so --max-nodes=abc leaves out every body
            // with more than zero nodes.
            options.maxNodes = std::atoi(value.c_str());
        } else if (i > 0 && takeFlag(argv[i], "--mesh-dir", value)) {
            benchPaths().meshDir = value;
        } else if (i > 0 && takeFlag(argv[i], "--asset-dir", value)) {
            benchPaths().assetDir = value;
        } else if (i > 0 && std::strcmp(argv[i], "--no-bullet") == 0) {
            options.bullet = false;
        } else if (i > 0 && std::strcmp(argv[i], "--no-draw") == 0) {
            options.draw = false;
        } else if (i > 0 && takeFlag(argv[i], "--threads", value)) {
            // Clamped to at least 1, so "--threads=" and "--threads=0" both give 1.
            options.threads = std::max(1, std::atoi(value.c_str()));
        } else {
            // Compares all 16 characters of "--benchmark_out=", so "--benchmark_out_format=csv"
            // does not count. The flag itself still goes on to the library, which opens the file.
            if (i > 0 && std::strncmp(argv[i], "--benchmark_out=", 16) == 0) writesFile = true;
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    // The trailing null keeps rest.data() shaped like a real argv, with argv[argc] null, while
    // restCount leaves it out.
    rest.push_back(nullptr);
    // Initialize consumes the flags it knows and lowers restCount. Any argument left after argv[0]
    // is reported and ends the run with status 1.
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;

    // Registration comes after all flags are parsed, so each registrar sees the final options and
    // paths.
    registerStepBenchmarks(options);
    registerMachineProbes(options);
    registerBulletBenchmarks(options);
    registerDrawBenchmarks(options);

    SummaryReporter reporter;
    CsvReporter csv;
    // The CSV reporter is passed only with --benchmark_out, because the library writes a file
    // reporter's output to that file.
    if (writesFile)
        benchmark::RunSpecifiedBenchmarks(&reporter, &csv);
    else
        benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The reporter outlives Shutdown, so its kept figures still feed the tables.
    printSummary(reporter);
    // A benchmark that failed (a state that blew up, a mesh that did not
    // load) fails the run.
    return reporter.errors() == 0 ? 0 : 1;
}
