// wobble's command line: every command answers --help on standard output;
// a command line that cannot be run gets one line and the usage on
// standard error and exit status 2; every example in the help and in the
// guide works as written in an empty folder.

#include <gtest/gtest.h>
#include <pty.h>

#include <filesystem>
#include <set>

#include "tests/tools/ToolTestSupport.h"

namespace {

/// Every command and subcommand, as typed after `wobble`.
const std::vector<std::vector<std::string>> kCommands = {{},
                                                         {"run"},
                                                         {"mesh"},
                                                         {"mesh", "generate"},
                                                         {"mesh", "shapes"},
                                                         {"mesh", "import"},
                                                         {"mesh", "check"},
                                                         {"texture"},
                                                         {"render"},
                                                         {"plot"},
                                                         {"sweep"}};

// Each word gets a leading space, so {"mesh", "generate"} becomes " mesh generate" and an empty
// list becomes "". Callers can then write "wobble" + spaced(command) for the top-level command and
// for subcommands alike.
std::string spaced(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += " " + w;
    return text;
}

// The argument list is taken by value, so the caller's vector is left unchanged. The binary under
// test is put in front, which makes a full argv for runApart.
std::vector<std::string> wobble(std::vector<std::string> args) {
    args.insert(args.begin(), WOBBLE_BINARY);
    return args;
}

// Only standard output is returned; the exit status and standard error are dropped here, and
// EveryCommandAnswersHelpOnStandardOutput checks them.
std::string helpOf(const std::vector<std::string>& command) {
    std::vector<std::string> args = command;
    args.push_back("--help");
    return runApart(wobble(args)).out;
}

/// The lines below "Example:" in a help text, indented by two spaces.
std::vector<std::string> exampleOf(const std::string& help) {
    // Reading starts just after the heading, skipping the 10 characters of "\nExample:\n". With no
    // heading, substr starts at help.size(), so the stream is empty and no lines are returned. The
    // first line that does not start with two spaces ends the example, whether it is a blank line
    // or the next heading. So "...\nExample:\n  wobble mesh shapes\n\nSee also" gives {"wobble
    // mesh shapes"}.
    std::vector<std::string> lines;
    std::istringstream in(
        help.substr(help.find("\nExample:\n") == std::string::npos ? help.size() : help.find("\nExample:\n") + 10));
    for (std::string line; std::getline(in, line) && line.rfind("  ", 0) == 0;) lines.push_back(line.substr(2));
    return lines;
}

/// Runs shell lines one after the other in an empty folder, with this
/// build's wobble first on PATH; stops at the first that fails.
Streams runInEmptyFolder(const std::vector<std::string>& lines) {
    // TempDir gives the empty folder and removes it when this function returns, after runApart has
    // waited for the shell.
    TempDir dir;
    // With "set -e", sh stops at the first line that fails and exits with a non-zero status, so a
    // later line that succeeds cannot hide an earlier failure.
    std::string script = "set -e\n";
    for (const std::string& line : lines) script += line + "\n";
    // The folder holding this build's binary comes before the inherited PATH, so a plain "wobble"
    // in an example line runs this build rather than another wobble found later in PATH.
    const std::string path = std::filesystem::path(WOBBLE_BINARY).parent_path().string() + ":" + getenv("PATH");
    // startProgram drops the inherited PATH entry because this one has the same name before '='.
    // sh itself is then found through the new PATH by posix_spawnp.
    return runApart({"sh", "-c", script}, dir.path(), {"PATH=" + path});
}

/// The long options a help text lists: in lines "  -o,--output FILE  ...".
std::set<std::string> optionsOf(const std::string& help) {
    // A set drops names that appear on more than one line and keeps them sorted.
    std::set<std::string> options;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) {
        // Only lines that start with two spaces and a dash count as option lines. Example lines,
        // which are also indented by two spaces but start with a command, are skipped.
        if (line.rfind("  -", 0) != 0) continue;
        // The names run from the indent up to the next space. For "  -o,--output FILE  ..." that
        // is "-o,--output", which is split at commas so that only "--output" is kept. --help is
        // left out, so it is neither counted nor searched for in the guide.
        std::istringstream names(line.substr(2, line.find(' ', 2) - 2));
        for (std::string name; std::getline(names, name, ',');)
            if (name.rfind("--", 0) == 0 && name != "--help") options.insert(name);
    }
    return options;
}

// One case of the parameterised test. name becomes the test's suffix, args follow the binary, and
// line must match standard error up to its first newline.
struct Fault {
    std::string name;
    std::vector<std::string> args;
    std::string line;  ///< the whole first line on standard error
};

// googletest finds this PrintTo by argument-dependent lookup and uses it to show a failing
// parameter as the command line typed, for example "wobble mesh generate cube", instead of raw
// bytes.
void PrintTo(const Fault& f, std::ostream* out) { *out << "wobble" << spaced(f.args); }

}  // namespace

// Each command is tried with both the long and the short help flag, so there are twice as many
// runs as commands.
TEST(CommandLine, EveryCommandAnswersHelpOnStandardOutput) {
    for (const auto& command : kCommands)
        for (const char* flag : {"--help", "-h"}) {
            std::vector<std::string> args = command;
            args.push_back(flag);
            const Streams s = runApart(wobble(args));
            EXPECT_EQ(s.status, 0) << spaced(args);
            EXPECT_EQ(s.err, "") << spaced(args);
            // rfind at position 0 tests for a prefix. The trailing space makes the command name
            // end there, so "usage: wobble run " does not match a usage line for a longer word
            // that starts with "run".
            EXPECT_EQ(s.out.rfind("usage: wobble" + spaced(command) + " ", 0), 0u) << s.out;
        }
    // The help flag wins over what else is wrong with the line.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"mesh", "generate", "--help", "cube"}, {"render", "--fps", "0", "-h"}}) {
        // These lines also hold an unknown shape or an out-of-range --fps. Only the first word is
        // checked in the usage, because the help flag must still produce the help of that command.
        const Streams s = runApart(wobble(args));
        EXPECT_EQ(s.status, 0) << spaced(args) << s.err;
        EXPECT_EQ(s.out.rfind("usage: wobble " + args[0], 0), 0u) << s.out;
    }
}

TEST(CommandLine, VersionIsTheProjects) {
    const Streams s = runApart(wobble({"--version"}));
    EXPECT_EQ(s.status, 0);
    // The version must be exactly one line, with WOBBLE_VERSION as given to the test build.
    EXPECT_EQ(s.out, std::string("wobble ") + WOBBLE_VERSION + "\n");
}

// The fixture adds no state; each case gets its Fault through GetParam().
class CommandLineFaults : public testing::TestWithParam<Fault> {};

TEST_P(CommandLineFaults, GiveOneLineAndTheUsage) {
    TempDir dir;
    // run.csv exists so that the plot cases naming it as TRACE find a file. It is also the one
    // entry the folder may hold when the command ends.
    std::ofstream(dir.file("run.csv")) << "step\n";
    // No display: wobble view refuses its faults before it opens a window.
    const Streams s = runApart(wobble(GetParam().args), dir.path(), {"DISPLAY="});
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.out, "");
    const std::size_t end = s.err.find('\n');
    EXPECT_EQ(s.err.substr(0, end), GetParam().line) << s.err;
    // Then the usage of the command at fault.
    EXPECT_EQ(s.err.compare(end + 1, 13, "usage: wobble"), 0) << s.err;
    // distance from a directory iterator to the default end iterator counts the folder's entries.
    // Any file the command wrote would raise the count above 1.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "nothing is written";
}

namespace {

/// --threads out of its range or not a number, for every command that steps.
std::vector<Fault> threadFaults() {
    // Three commands times four values gives 12 faults. 0 and 257 lie just outside 1 to 256, -1 is
    // negative and "x" is not a number. The label, not the value, goes into the name because
    // googletest test names may hold only letters, digits and underscores, and "-1" has a dash.
    std::vector<Fault> faults;
    for (const std::string command : {"run", "render", "view"})
        for (const auto& [label, value] :
             {std::pair<std::string, std::string>{"0", "0"}, {"257", "257"}, {"negative", "-1"}, {"text", "x"}})
            faults.push_back(
                {command + "_threads_" + label,
                 {command, "--threads", value},
                 "wobble " + command + ": --threads: expected a whole number from 1 to 256, got '" + value + "'"});
    return faults;
}

// Every name must be unique and use only letters, digits and underscores, because each one becomes
// a test name when the suite is instantiated.
std::vector<Fault> commandLineFaults() {
    std::vector<Fault> faults = {
        Fault{"no_command", {}, "wobble: which command? (see the list below)"},
        Fault{"unknown_command", {"frob"}, "wobble: unknown command 'frob'"},
        Fault{"unknown_top_option", {"--frob"}, "wobble: unknown option '--frob'"},
        Fault{"run_unknown", {"run", "--frobnicate"}, "wobble run: unknown argument '--frobnicate'"},
        Fault{"run_no_value", {"run", "--steps"}, "wobble run: --steps needs a value"},
        Fault{"run_negative_steps",
              {"run", "--steps", "-1"},
              "wobble run: --steps: expected a whole number of at least 0, got '-1'"},
        Fault{"run_steps_text",
              {"run", "--steps", "12x"},
              "wobble run: --steps: expected a whole number of at least 0, got '12x'"},
        Fault{"run_variant", {"run", "--variant", "x"}, "wobble run: --variant: unknown variant 'x' (jellona or mesh)"},
        Fault{"run_state_is_trace",
              {"run", "--state", "out.txt", "--trace", "out.txt"},
              "wobble run: --trace out.txt is also the output --state"},
        Fault{"mesh_no_command", {"mesh"}, "wobble mesh: which command? (see the list below)"},
        Fault{"mesh_unknown_command", {"mesh", "frob"}, "wobble mesh: unknown command 'frob'"},
        Fault{"generate_no_shape", {"mesh", "generate"}, "wobble mesh generate: SHAPE is required"},
        Fault{"generate_unknown_shape",
              {"mesh", "generate", "cube"},
              "wobble mesh generate: SHAPE: unknown shape 'cube' (see 'wobble mesh shapes')"},
        Fault{"generate_balloon_level",
              {"mesh", "generate", "balloon", "--level", "9"},
              "wobble mesh generate: --level: expected a whole number from 0 to 8 for the balloon, got '9'"},
        Fault{"generate_cushion_level",
              {"mesh", "generate", "cushion", "--level", "0"},
              "wobble mesh generate: --level: expected a whole number from 1 to 400 for the cushion, got '0'"},
        Fault{"generate_size",
              {"mesh", "generate", "balloon", "--size", "0"},
              "wobble mesh generate: --size: expected a scale factor from 0.01 to 100, got '0'"},
        Fault{"generate_no_output",
              {"mesh", "generate", "balloon", "-o"},
              "wobble mesh generate: --output needs a value"},
        Fault{"shapes_extra", {"mesh", "shapes", "extra"}, "wobble mesh shapes: unknown argument 'extra'"},
        Fault{"import_no_output", {"mesh", "import", "m.stl"}, "wobble mesh import: --output is required"},
        Fault{"import_edge",
              {"mesh", "import", "m.stl", "-o", "b.mesh", "--edge", "0.1"},
              "wobble mesh import: --edge: expected 0 or a length from 0.15 to 2 (shorter springs make the nodes "
              "too light), got '0.1'"},
        Fault{"import_detail",
              {"mesh", "import", "m.stl", "-o", "b.mesh", "--detail", "10"},
              "wobble mesh import: --detail: expected a node count from 20 to 200000 or a spring length from 0.03 "
              "to 2, got '10'"},
        Fault{"import_detail_and_edge",
              {"mesh", "import", "m.stl", "-o", "b.mesh", "--detail", "500", "--edge", "0.4"},
              "wobble mesh import: --edge excludes --detail"},
        Fault{"import_material",
              {"mesh", "import", "m.stl", "-o", "b.mesh", "--material", "shape,stiffness=2"},
              "wobble mesh import: --material: unknown material value 'stiffness'"},
        Fault{"import_material_range",
              {"mesh", "import", "m.stl", "-o", "b.mesh", "--material", "default,substeps=0"},
              "wobble mesh import: --material: the material's substeps is 0; it must be a whole number from 1 "
              "(included) to 1000"},
        Fault{"import_up",
              {"mesh", "import", "m.stl", "-o", "b.mesh", "--up", "w"},
              "wobble mesh import: --up: unknown axis 'w' (x, y, z, -x, -y or -z)"},
        Fault{"import_over_its_model",
              {"mesh", "import", "m.stl", "-o", "./m.stl"},
              "wobble mesh import: -o ./m.stl would overwrite the input MODEL m.stl"},
        Fault{"check_no_file", {"mesh", "check"}, "wobble mesh check: FILE is required"},
        Fault{"check_two_files", {"mesh", "check", "a.mesh", "b.mesh"}, "wobble mesh check: unknown argument 'b.mesh'"},
        Fault{"texture_unknown", {"texture", "--size", "2"}, "wobble texture: unknown argument '--size'"},
        Fault{"render_size",
              {"render", "--size", "0x0"},
              "wobble render: --size: expected a size WxH in pixels from 16x16 to 8192x8192, got '0x0'"},
        Fault{"render_fps",
              {"render", "--fps", "0"},
              "wobble render: --fps: expected a whole number from 1 to 100, got '0'"},
        Fault{"render_at_and_every", {"render", "--at", "1", "--every", "2"}, "wobble render: --at excludes --every"},
        Fault{"render_every_alone",
              {"render", "--every", "2"},
              "wobble render: --every needs --steps, or --events with an end line"},
        Fault{"render_one_frame_animation",
              {"render", "--gif", "a.gif"},
              "wobble render: an animation needs at least two drawn steps (--every or --at)"},
        Fault{"render_gif_is_mp4",
              {"render", "--steps", "2", "--every", "1", "--gif", "a.gif", "--mp4", "a.gif"},
              "wobble render: --mp4 a.gif is also the output --gif"},
        Fault{"plot_no_trace", {"plot"}, "wobble plot: TRACE is required"},
        Fault{"plot_over_its_trace",
              {"plot", "run.csv", "-o", "run.csv"},
              "wobble plot: -o run.csv would overwrite the input TRACE run.csv"},
        Fault{"plot_size",
              {"plot", "run.csv", "--size", "100x100"},
              "wobble plot: --size: expected a size WxH in pixels from 200x200 to 8000x8000, got '100x100'"},
        Fault{"render_state_over_mesh",
              {"render", "--mesh", "b.mesh", "--state", "b.mesh"},
              "wobble render: --state b.mesh would overwrite the input --mesh b.mesh"},
        Fault{"render_state_is_gif",
              {"render", "--steps", "2", "--every", "1", "--gif", "a.gif", "--state", "a.gif"},
              "wobble render: --state a.gif is also the output --gif"},
        Fault{"sweep_unknown_name",
              {"sweep", "b.mesh", "--x", "wind=0:1:3", "--y", "drag=0:1:3", "--steps", "10"},
              "wobble sweep: --x: unknown name 'wind' in 'wind=0:1:3' (one of gas, stiffness-scale, drag, gravity, "
              "ball-gravity, time-step, substeps, ball-mass, ball-radius, gas-on, outside-pressure-on, pre-tension-on, "
              "gravity-on, drag-on, rest-length-factor, spring-linear, "
              "spring-quadratic, mass-per-area, bending, burst-strain)"},
        Fault{"sweep_axis_form",
              {"sweep", "b.mesh", "--x", "drag=0:1", "--y", "gas=1:2:3", "--steps", "10"},
              "wobble sweep: --x: expected NAME=FROM:TO:N with N a whole number from 1 to 1000, got 'drag=0:1'"},
        Fault{
            "sweep_material_range",
            {"sweep", "b.mesh", "--x", "drag=0:1:3", "--y", "mass-per-area=-1:2:3", "--steps", "10"},
            "wobble sweep: --y: 'mass-per-area=-1:2:3': the material's mass-per-area is -1; it must be a number from 0 "
            "(excluded) to 1e+06"},
        Fault{"sweep_same_axis",
              {"sweep", "b.mesh", "--x", "drag=0:1:3", "--y", "drag=0:2:3", "--steps", "10"},
              "wobble sweep: --x and --y name the same value, drag"},
        Fault{"sweep_no_steps",
              {"sweep", "b.mesh", "--x", "drag=0:1:3", "--y", "gas=0:2:3"},
              "wobble sweep: --steps is required"},
        Fault{"sweep_over_its_mesh",
              {"sweep", "b.png", "--x", "drag=0:1:3", "--y", "gas=0:2:3", "--steps", "10", "-o", "b"},
              "wobble sweep: -o b.png would overwrite the input SCENE-OR-MESH b.png"},
        Fault{"view_unknown", {"view", "--frob"}, "wobble view: unknown argument '--frob'"},
        Fault{"view_two_models", {"view", "a.mesh", "b.mesh"}, "wobble view: unknown argument 'b.mesh'"},
        Fault{"view_size_too_small",
              {"view", "--size", "10x10"},
              "wobble view: --size: expected WIDTHxHEIGHT, each 64 to 8192, got '10x10'"},
        Fault{"view_size_one_number",
              {"view", "--size", "640"},
              "wobble view: --size: expected WIDTHxHEIGHT, each 64 to 8192, got '640'"},
        Fault{"view_size_trailing_text",
              {"view", "--size", "640x480x"},
              "wobble view: --size: expected WIDTHxHEIGHT, each 64 to 8192, got '640x480x'"},
        Fault{"view_variant",
              {"view", "--variant", "x"},
              "wobble view: --variant: unknown variant 'x' (jellona or mesh)"},
        Fault{"view_record_over_model",
              {"view", "m.mesh", "--record", "m.mesh"},
              "wobble view: --record m.mesh would overwrite the input MODEL m.mesh"},
        Fault{"view_state_over_model",
              {"view", "m.mesh", "--state", "./m.mesh"},
              "wobble view: --state ./m.mesh would overwrite the input MODEL m.mesh"},
        Fault{"view_state_is_record",
              {"view", "--record", "a.events", "--state", "a.events"},
              "wobble view: --state a.events is also the output --record"},
    };
    // The twelve --threads cases are appended after the fixed list, so they appear last among the
    // instantiated tests.
    const std::vector<Fault> threads = threadFaults();
    faults.insert(faults.end(), threads.begin(), threads.end());
    return faults;
}

}  // namespace

// The lambda names each instance after its Fault, so a failure shows, for example,
// CommandLine/CommandLineFaults.GiveOneLineAndTheUsage/run_no_value.
INSTANTIATE_TEST_SUITE_P(CommandLine, CommandLineFaults, testing::ValuesIn(commandLineFaults()),
                         [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

// Every output of every command is checked before the work starts: one
// that cannot be written (a name below a file, whose folder cannot be made)
// ends the command with exit status 1 and one line, before anything is
// read, simulated, drawn or written. Each command line asks for work that
// would take long or say more: a billion steps, a hundred thousand drawn,
// a balloon of 655,362 nodes, a model that is not there, a window.
TEST(CommandLine, EveryOutputThatCannotBeWrittenIsRefusedBeforeTheWork) {
    // "file" is a regular file. Every output below names it as a folder, so making that folder
    // fails with ENOTDIR, which the expected message shows as "Not a directory".
    TempDir dir;
    std::ofstream(dir.file("file")) << "\n";
    std::ofstream(dir.file("run.csv")) << "step\n";
    // The balloon mesh comes from the source tree, so run, render, sweep and view have a real
    // model to load if they got that far.
    const std::string file = dir.file("file"), balloon = std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh";
    // run and render are base command lines; the lambda below appends an output option to a copy
    // of one of them.
    const std::vector<std::string> run = {"run", "--mesh", balloon, "--steps", "1000000000"};
    const std::vector<std::string> render = {"render", "--mesh", balloon, "--steps", "100000", "--every", "100"};
    auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // output is the path the message names, which can differ from the argument. The PNG pattern
    // f%d.png is reported as f0.png, its first frame, and sweep's -o map is reported as map.csv.
    const struct {
        std::vector<std::string> args;
        std::string output;  ///< the file named in the message
    } cases[] = {
        {with(run, {"--state", file + "/final.txt"}), file + "/final.txt"},
        {with(run, {"--trace", file + "/run.csv"}), file + "/run.csv"},
        {with(render, {"--png", file + "/f%d.png"}), file + "/f0.png"},
        {with(render, {"--gif", file + "/a.gif"}), file + "/a.gif"},
        {with(render, {"--mp4", file + "/a.mp4"}), file + "/a.mp4"},
        {with(render, {"--png", dir.file("f%d.png"), "--state", file + "/final.txt"}), file + "/final.txt"},
        {{"plot", dir.file("run.csv"), "-o", file + "/run.png"}, file + "/run.png"},
        {{"sweep", balloon, "--x", "time-step=0.01:0.2:100", "--y", "stiffness-scale=0.1:10:100", "--steps", "100000",
          "-o", file + "/map"},
         file + "/map.csv"},
        {{"mesh", "generate", "balloon", "--level", "8", "-o", file + "/fine.mesh"}, file + "/fine.mesh"},
        {{"mesh", "import", dir.file("none.stl"), "-o", file + "/body.mesh"}, file + "/body.mesh"},
        {{"texture", "-o", file + "/rw.ppm"}, file + "/rw.ppm"},
        {{"view", balloon, "--record", file + "/session.events"}, file + "/session.events"},
        {{"view", balloon, "--state", file + "/final.txt"}, file + "/final.txt"},
    };
    for (const auto& c : cases) {
        // For mesh commands the subcommand is part of the name, so the prefix reads "wobble mesh
        // generate", as in the expected message.
        const std::string command = "wobble " + c.args[0] + (c.args[0] == "mesh" ? " " + c.args[1] : "");
        // SCOPED_TRACE adds the command and its output path to every failure reported in this pass
        // of the loop.
        SCOPED_TRACE(command + " " + c.output);
        // No display: wobble view must refuse before it opens its window.
        const Streams s = runApart(wobble(c.args), dir.path(), {"DISPLAY="});
        // An output that cannot be written ends with status 1, while a command line that cannot be
        // run ends with status 2 in the fault tests above.
        EXPECT_EQ(s.status, 1);
        EXPECT_EQ(s.out, "");
        EXPECT_EQ(s.err,
                  command + ": cannot write " + c.output + ": cannot make the folder " + file + ": Not a directory\n");
        // The two entries are "file" and run.csv. The count is checked after each case, so a file
        // or folder left by one case fails that very case.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "nothing is written";
    }
}

TEST(CommandLine, TheBinaryFloorImageIsNotWrittenToATerminal) {
    int terminal = -1, side = -1;
    // openpty gives the two ends of a pseudo-terminal; the child writes to the side end, so its
    // standard output is a terminal.
    ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    TempDir dir;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, side, 1);
    // Standard error goes to a file, so the refusal message can be read even though standard
    // output is a terminal.
    posix_spawn_file_actions_addopen(&actions, 2, dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char* argv[] = {WOBBLE_BINARY, "texture", nullptr};
    pid_t pid = -1;
    // posix_spawn takes WOBBLE_BINARY as a path with no PATH search, and passes the tests' own
    // environment unchanged.
    ASSERT_EQ(posix_spawn(&pid, WOBBLE_BINARY, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the side end, so that once the child ends no writer is left.
    // read on the terminal end then stops with 0, or with -1 and EIO as Linux reports it, and the
    // loop's "> 0" covers both.
    close(side);
    std::string shown;
    char buffer[4096];
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
    close(terminal);
    // The child is waited for only after its output has been read, so it cannot block on a full
    // terminal buffer while the parent waits.
    EXPECT_EQ(waitFor(pid), 2);
    EXPECT_EQ(shown, "");
    // Only the start of the message is fixed; anything after it on standard error is allowed.
    EXPECT_EQ(readFile(dir.file("err")).rfind("wobble texture: the floor image is binary: give -o FILE", 0), 0u)
        << readFile(dir.file("err"));
}

TEST(CommandLine, EveryExampleInTheHelpWorksAsWritten) {
    // A missing openscad fails the test rather than skipping it, with a message pointing to the
    // setup script.
    if (!haveProgram("openscad")) GTEST_FAIL() << "openscad is installed by scripts/setup.sh";
    for (const auto& command : kCommands) {
        if (command.empty() || command == std::vector<std::string>{"mesh"}) continue;  // lists of commands
        const std::vector<std::string> example = exampleOf(helpOf(command));
        ASSERT_FALSE(example.empty()) << "wobble" << spaced(command) << " --help has no example";
        // The last example line must run this very command. The appended space lets a line that is
        // exactly "wobble mesh shapes" match the prefix "wobble mesh shapes ".
        EXPECT_EQ((example.back() + " ").rfind("wobble" + spaced(command) + " ", 0), 0u) << example.back();
        // All lines of one example run in the same empty folder, so earlier lines can make the
        // files the last line reads.
        const Streams s = runInEmptyFolder(example);
        EXPECT_EQ(s.status, 0) << "wobble" << spaced(command) << ": " << s.out << s.err;
    }
}

TEST(CommandLine, TheGuideAgreesWithTheHelp) {
    // The guide is read from the source tree; an empty result means the file was not found or
    // read.
    const std::string guide = readFile(std::string(WOBBLE_SOURCE_DIR) + "/docs/wobble.md");
    ASSERT_FALSE(guide.empty());
    std::size_t options = 0;
    for (const auto& command : kCommands) {
        const std::string help = helpOf(command);
        // The option counts are summed over all commands. The final check of at least 25 fails if
        // optionsOf finds no option lines, which would otherwise let every per-option check pass
        // with nothing to check.
        options += optionsOf(help).size();
        for (const std::string& option : optionsOf(help))
            EXPECT_NE(guide.find(option), std::string::npos) << "wobble" << spaced(command) << " " << option;
        for (const std::string& line : exampleOf(help))
            EXPECT_NE(guide.find("    " + line + "\n"), std::string::npos) << "the guide lacks the example: " << line;
    }
    EXPECT_GE(options, 25u) << "the options were not found in the help";
}

TEST(CommandLine, EveryExampleInTheGuideWorksAsWritten) {
    if (!haveProgram("openscad")) GTEST_FAIL() << "openscad is installed by scripts/setup.sh";
    // Each block of lines indented by four spaces, in an empty folder.
    std::istringstream guide(readFile(std::string(WOBBLE_SOURCE_DIR) + "/docs/wobble.md"));
    std::vector<std::string> block;
    int blocks = 0;
    // The loop keeps going after the last getline fails while a block is still pending, so a block
    // at the very end of the guide is run too.
    for (std::string line; std::getline(guide, line) || !block.empty();) {
        if (line.rfind("    ", 0) == 0) {
            // The four-space indent is removed, leaving the shell line as written. A blank line
            // inside indented text does not start with four spaces, so it ends the block.
            block.push_back(line.substr(4));
            continue;
        }
        // A line that is not indented and ends no block, such as prose, is skipped.
        if (block.empty()) continue;
        // Each block runs in its own new empty folder, so one block cannot depend on files made by
        // another.
        const Streams s = runInEmptyFolder(block);
        EXPECT_EQ(s.status, 0) << block.front() << "\n...\n" << block.back() << "\n" << s.out << s.err;
        block.clear();
        ++blocks;
        line.clear();
    }
    // At least eight blocks must have run, so a guide in which no indented block is found fails
    // instead of passing with nothing checked.
    EXPECT_GE(blocks, 8);
}
