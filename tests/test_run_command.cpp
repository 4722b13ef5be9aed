// `wobble run`: the interface scripts rely on.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/TestSupport.h"
#include "tools/CommandLine.h"
#include "tools/RunCommand.h"

namespace {

/// `wobble run ARGS`, in this process.
int run(std::vector<std::string> args, Console* console = nullptr) {
    // Each call builds a fresh app, so options parsed by one call never carry into the next.
    // setUpWobbleApp runs before addRunCommand adds the subcommand, and the same status variable
    // goes to both addRunCommand and runCommandLine.
    CLI::App app("", "wobble");
    setUpWobbleApp(app);
    int status = 0;
    addRunCommand(app, status);
    // Callers pass only the subcommand's own arguments: {"--steps", "0"} becomes {"run",
    // "--steps", "0"} before parsing.
    args.insert(args.begin(), "run");
    int rc = 0;
    // Everything the command prints is captured. It is handed back only when the caller passed a
    // Console; otherwise it is dropped and only the exit code comes back.
    const Console c = captureConsole([&] { rc = runCommandLine(app, status, args); });
    if (console) *console = c;
    return rc;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline strips each newline and adds no empty entry at the end, so "a\nb\n" gives two lines.
    // A carriage return before a newline stays in its line.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(RunCommand, StateFormat) {
    TempFile mesh(tetrahedronText());
    TempFile state("", "state.txt");
    ASSERT_EQ(run({"--mesh", mesh.path(), "--steps", "0", "--state", state.path()}), 0);
    const auto l = lines(readFile(state.path()));
    // One scene line, then one line per node of the tetrahedron (l[1] to l[4]), then the ball as
    // l[5].
    ASSERT_EQ(l.size(), 1u + 4u + 1u);
    // Before the first step the volume is the body's as built.
    EXPECT_EQ(l[0], "scene 0.300000012 0.432999969 1");
    EXPECT_EQ(l[1], "node 0 0 2 0 0 0 0 0 0 0");
    // Numbers are written with nine significant digits, so 0.866 as a float shows as 0.865999997.
    // Short values such as 2 and -0.5 print without trailing zeros.
    EXPECT_EQ(l[3], "node 2 -0.5 1 0.865999997 0 0 0 0 0 0");
    // rfind from position 0 matches only at the start, so this tests a prefix and leaves the
    // ball's other numbers unchecked.
    EXPECT_EQ(l[5].rfind("ball 0 ", 0), 0u);

    // This run writes to the same state path, and the file is replaced. The mesh variant's scene
    // line starts at its 0.05 pressure, and its heavy ball is written as ball 0 at x 0.0001, y 10.
    ASSERT_EQ(run({"--variant", "mesh", "--mesh", mesh.path(), "--state", state.path()}), 0);
    const auto m = lines(readFile(state.path()));
    EXPECT_EQ(m[0], "scene 0.0500000007 0.432999969 1");
    EXPECT_EQ(m.back(), "ball 0 9.99999975e-05 10 0 0 0 0 0 0 0");
}

TEST(RunCommand, EventsApplyBeforeTheStepAndAfterTheLast) {
    TempFile mesh(tetrahedronText());
    // Comment lines, an empty line, a line of spaces and a line ending in CR are all accepted. The
    // duplicated "0 g" entry applies twice.
    TempFile events("# comment\n\n0 g\n0 g\n3 g\n  \n7 g\r\n", "keys.txt");
    TempFile state("", "state.txt");
    TempFile trace("", "trace.csv");
    ASSERT_EQ(run({"--mesh", mesh.path(), "--steps", "3", "--events", events.path(), "--state", state.path(), "--trace",
                   trace.path()}),
              0);
    // Two balls before step 1, one at the end (step 3 is the last), one past it.
    const std::string sceneLine = lines(readFile(state.path()))[0];
    // The 5 that ends the scene line is 1 starting ball, plus 2 from step 0, 1 from step 3 and 1
    // from step 7.
    EXPECT_EQ(sceneLine.substr(sceneLine.size() - 2), " 5") << sceneLine;
    const auto t = lines(readFile(trace.path()));
    // A header and one row per step: 3 steps give 4 lines.
    ASSERT_EQ(t.size(), 4u);
    // The columns readers before the energy ledger knew come first, as they were.
    EXPECT_EQ(t[0].rfind("step,inflate,volume,balls,kinetic_energy,lowest_node_y,highest_node_y,torn_bodies,", 0), 0u);
    EXPECT_NE(t[0].find(",total_energy,"), std::string::npos);
    EXPECT_NE(t[0].find(",lost_energy,"), std::string::npos);
    // Row 1 is step 1 with the inflation already ramped once, 0.3 + 0.01, printed as the float
    // 0.310000002.
    EXPECT_EQ(t[1].substr(0, 14), "1,0.310000002,");
    EXPECT_NE(t[1].find(",3,"), std::string::npos);  // 1 + 2 balls during step 1
    EXPECT_EQ(t[3].substr(0, 2), "3,");
}

// With the state on standard output, that output must begin with the scene line, so the loading
// message is expected on standard error.
TEST(RunCommand, StateOnStandardOutputKeepsTheLoaderOff) {
    TempFile mesh(tetrahedronText());
    Console c;
    ASSERT_EQ(run({"--mesh", mesh.path(), "--state", "-"}, &c), 0);
    EXPECT_EQ(c.out.rfind("scene ", 0), 0u);
    EXPECT_NE(c.err.find("Loading mesh file: "), std::string::npos);
}

TEST(RunCommand, ABodyThatBlowsUpIsReportedWithItsStateAsItIs) {
    // Far too much gas: within a few steps the numbers are lost.
    const std::string text = std::string(tetrahedronText()).replace(0, 7, "GAS 1e30");
    TempFile mesh(text);
    TempFile state("", "state.txt");
    // A scene built in this process from the same text is stepped until it stops being finite,
    // capped at 100 steps. This gives the step count the command must report.
    Scene scene(kJellonaVariant, bodyFromText(text));
    int lost = 0;
    while (scene.isFinite() && lost < 100) {
        scene.step();
        ++lost;
    }
    // A count below 100 means the loop ended because the numbers were lost, not because the cap
    // was reached.
    ASSERT_LT(lost, 100);

    Console c;
    // Exit code 1 is expected although 100000 steps were asked for, and the message must name the
    // same step count as the loop above.
    EXPECT_EQ(run({"--mesh", mesh.path(), "--steps", "100000", "--state", state.path()}, &c), 1);
    EXPECT_NE(c.err.find("the body became non-finite at step " + std::to_string(lost) + "\n"), std::string::npos)
        << c.err;
    const std::string written = readFile(state.path());
    EXPECT_NE(written.find("nan"), std::string::npos);  // the state as it is, not a made-up one
    // Even with non-finite values in it, the state keeps its usual six lines.
    EXPECT_EQ(lines(written).size(), 1u + 4u + 1u);
}

TEST(RunCommand, BadArgumentsAndFiles) {
    TempFile mesh(tetrahedronText());
    TempFile badEvents("12 gg\n", "keys.txt");
    // Exit code 2 marks bad arguments and 1 marks a file that cannot be used. Each message is
    // searched for as a substring of standard error, so a case may give only part of it.
    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string message;
    } cases[] = {
        {{"--frobnicate"}, 2, "wobble run: unknown argument '--frobnicate'\nusage: wobble run"},
        {{"--steps"}, 2, "wobble run: --steps needs a value\n"},
        {{"--steps", "-1"}, 2, "--steps: expected a whole number of at least 0, got '-1'\n"},
        {{"--steps", "12x"}, 2, "--steps: expected a whole number of at least 0, got '12x'\n"},
        {{"--variant", "other"}, 2, "unknown variant 'other'"},
        {{"--state", "-", "--trace", "-"}, 2, "--state and --trace cannot both go to standard output"},
        {{"--mesh", mesh.path(), "--state", mesh.path()},
         2,
         "--state " + mesh.path() + " would overwrite the input --mesh"},
        // Said once, naming the file.
        {{"--mesh", "/nonexistent.mesh"},
         1,
         "wobble run: /nonexistent.mesh: cannot be opened: No such file or directory\n"},
        {{"--mesh", mesh.path(), "--events", "/nonexistent.txt"},
         1,
         "--events /nonexistent.txt: cannot be opened: No such file or directory"},
        {{"--mesh", mesh.path(), "--events", "."}, 1, "--events .: cannot be opened: it is a folder, not a file"},
        {{"--mesh", mesh.path(), "--events", badEvents.path()}, 1, "keys.txt:1: expected 'STEP KEY'"},
    };
    for (const Case& c : cases) {
        Console console;
        EXPECT_EQ(run(c.args, &console), c.rc) << c.message;
        EXPECT_NE(console.err.find(c.message), std::string::npos) << console.err;
        // A refused file is said once: one line on standard error.
        if (c.rc == 1) {
            EXPECT_EQ(std::count(console.err.begin(), console.err.end(), '\n'), 1) << console.err;
        }
    }
}

TEST(RunCommand, OutputsAppearWhole) {
    // Missing folders are made; no part file stays behind.
    TempFile mesh(tetrahedronText());
    // Neither level of this folder exists before the run, so the run has to create both.
    const std::string folder = mesh.path() + "-out/deeper";
    ASSERT_EQ(run({"--mesh", mesh.path(), "--steps", "3", "--state", folder + "/state.txt", "--trace",
                   folder + "/trace.csv"}),
              0);
    EXPECT_EQ(lines(readFile(folder + "/trace.csv")).size(), 4u);
    EXPECT_EQ(lines(readFile(folder + "/state.txt")).size(), 6u);
    // An ifstream that fails to open converts to false, so this holds only when no state.txt.part
    // is left.
    EXPECT_FALSE(std::ifstream(folder + "/state.txt.part"));
    // Removing the -out root clears both folder levels the run created.
    std::filesystem::remove_all(mesh.path() + "-out");
}

}  // namespace
