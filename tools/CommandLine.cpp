/*
 * Builds wobble's command line on CLI11 and the pieces its commands share. setUpWobbleApp and
 * addCommand give every command one help layout through WobbleFormatter, and runCommandLine
 * parses. Command callbacks run inside that parse; a CLI11 parse fault, or a UsageError a callback
 * throws, is caught there and turned by chosenCommand, commandName and faultMessage into one fault
 * line plus the chosen command's usage on standard error. For headless runs, readRunStart fills a
 * RunStart that startWorld and startCamera then read. The validators return an empty string to
 * accept and otherwise quote the refused text through printableCut.
 */
#include "tools/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <sstream>

#include "io/InputFile.h"
#include "io/MeshFile.h"
#include "io/Printable.h"
#include "io/SceneFile.h"
#include "playground/Scenes.h"
#include "sim/World.h"

namespace {

/// The help layout of every command: the usage line first, then what the
/// command does, its arguments and options, and the notes below them.
class WobbleFormatter : public CLI::Formatter {
public:
    // The label is lower-cased, so the usage block begins "usage:" rather than CLI11's capitalised
    // form.
    WobbleFormatter() {
        column_width(kOptionColumn);
        label("Usage", "usage");
    }
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        // Help nested inside another command's keeps CLI11's expanded form; a command's own help
        // puts the usage first, then its full description, arguments, option groups, subcommands
        // and footer.
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        std::ostringstream out;
        out << make_usage(app, name);
        if (!app->get_description().empty()) out << "\n" << app->get_description() << "\n";
        out << make_positionals(app) << make_groups(app, mode) << make_subcommands(app, mode);
        if (!app->get_footer().empty()) out << "\n" << app->get_footer() << "\n";
        return out.str();
    }

    /// A command in its parent's list: the first line of its description.
    std::string make_subcommand(const CLI::App* sub) const override {
        std::ostringstream out;
        const std::string& description = sub->get_description();
        // Only the text before the first newline is listed; with no newline, find gives npos and
        // the whole description is kept.
        CLI::detail::format_help(out, sub->get_name(), description.substr(0, description.find('\n')), kOptionColumn);
        return out.str();
    }
    /// An argument's name alone; an option's value as its option text says.
    std::string make_option_opts(const CLI::Option* opt) const override {
        // A positional shows its name alone; an option gets a space and its option text, as in
        // "--mesh FILE".
        return opt->get_positional() ? "" : " " + opt->get_option_text();
    }
    /// The description wrapped to the width of a terminal.
    std::string make_option_desc(const CLI::Option* opt) const override {
        std::istringstream words(opt->get_description());
        std::string text, line, word;
        // Greedy wrap to 100 - 22 = 78 columns: words are re-joined with single spaces, so the
        // description's own newlines vanish, and a word longer than 78 still sits alone on its
        // line.
        while (words >> word) {
            if (!line.empty() && line.size() + 1 + word.size() > kLineWidth - kOptionColumn) {
                text += line + "\n";
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        return text + line;
    }

private:
    /// Width of the option names' column: the longest name with its value
    /// (--largest-piece, --size WxH) and two spaces.
    static constexpr std::size_t kOptionColumn = 22;
    /// Help lines are wrapped to this width, a terminal's usual.
    static constexpr std::size_t kLineWidth = 100;
};

/// The deepest command chosen on the command line.
const CLI::App* chosenCommand(const CLI::App& app) {
    const CLI::App* at = &app;
    while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
    return at;
}

/// CLI11's message for `e`, said the way wobble's other messages are.
std::string faultMessage(const CLI::App& chosen, const CLI::ParseError& e) {
    // The words CLI11 left unused; the first is the one a message quotes.
    const std::vector<std::string> rest = chosen.remaining();
    const bool required = dynamic_cast<const CLI::RequiredError*>(&e) != nullptr;
    // A required subcommand is missing. No word left asks which command; otherwise a leading '-'
    // decides between an unknown option and an unknown command.
    if (required && chosen.get_require_subcommand_min() > 0 && chosen.get_subcommands().empty()) {
        if (rest.empty()) return "which command? (see the list below)";
        return std::string(rest[0].rfind('-', 0) == 0 ? "unknown option '" : "unknown command '") +
               printableCut(rest[0]) + "'";
    }
    // Example: "list keys X" leaves X over and gives "unknown argument 'X'".
    if (dynamic_cast<const CLI::ExtrasError*>(&e) && !rest.empty())
        return "unknown argument '" + printableCut(rest[0]) + "'";
    const std::string what = e.what();
    // Keeps only the text before the first colon; with no colon the whole text stays.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && what.find("missing") != std::string::npos)
        return what.substr(0, what.find(':')) + " needs a value";
    // Anything else, validator refusals included, is CLI11's own text.
    return what;
}

std::string numberText(double v) {
    char text[32];
    // "%g" keeps six significant digits: 1e6 prints "1e+06", 0.01 prints "0.01".
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

bool parseCount(const char* text, long long& value) {
    // The minus check refuses "-0", which strtoll reads as 0 and the v < 0 test would let through.
    if (!*text || *text == '-') return false;
    char* end = nullptr;
    // errno is cleared so an overflow, such as twenty nines, shows as ERANGE and is refused.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 0) return false;
    value = v;
    return true;
}

void setUpWobbleApp(CLI::App& app) {
    app.formatter(std::make_shared<WobbleFormatter>());
    // A positive count requires exactly that many subcommands, so faultMessage sees a minimum
    // above zero whenever none was given.
    app.require_subcommand(1);
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", std::string("wobble ") + WOBBLE_VERSION, "print the version and exit");
    app.footer("Run 'wobble COMMAND --help' for the arguments of a command.");
}

CLI::App* addCommand(CLI::App& parent, const std::string& name, const std::string& description,
                     const std::string& footer) {
    // The parent's description of a command is its first line.
    CLI::App* command = parent.add_subcommand(name, description.substr(0, description.find('\n')));
    command->description(description);
    if (!footer.empty()) command->footer(footer);
    return command;
}

std::string commandName(const CLI::App& app) {
    std::string name = app.get_name();
    // The same walk as chosenCommand, collecting each name: "wobble mesh generate".
    for (const CLI::App* at = &app; !at->get_subcommands().empty();) {
        at = at->get_subcommands().front();
        name += " " + at->get_name();
    }
    return name;
}

int runCommandLine(CLI::App& app, const int& status, std::vector<std::string> args) {
    // Help is looked for before parsing, because a fault elsewhere on the line stops CLI11 before
    // it acts on -h.
    const bool askedForHelp = std::find(args.begin(), args.end(), "--help") != args.end() ||
                              std::find(args.begin(), args.end(), "-h") != args.end();
    // Every file the command reads is noted, so that no output replaces one.
    InputWatch inputs;
    std::reverse(args.begin(), args.end());  // CLI11 takes the words last first, and uses them up
    try {
        // CLI11 runs the chosen command's callback inside parse, so the watch above spans the
        // command's work.
        app.parse(args);
    } catch (const CLI::Success& e) {
        // For Success, exit prints the help or version and returns its code, 0.
        return app.exit(e);  // --help or --version: on standard output
    } catch (const CLI::ParseError& e) {
        const CLI::App* chosen = chosenCommand(app);
        std::string parents = commandName(app);
        // The usage prefix is the full name minus the chosen command's name and its space: "wobble
        // mesh generate" gives "wobble mesh"; a fault at the top gives "".
        parents = parents.substr(0, parents.size() - chosen->get_name().size());
        const std::string usage = chosen->help(parents.empty() ? "" : parents.substr(0, parents.size() - 1));
        // Asked for help, the user gets it, whatever else is wrong with the line.
        if (askedForHelp) {
            std::cout << usage;
            return 0;
        }
        // A UsageError thrown from a callback lands here too, so faults found after reading the
        // options are reported like CLI11's.
        std::cerr << faultLine(commandName(app), faultMessage(*chosen, e)) << "\n" << usage;
        return kUsageStatus;
    }
    // status is a reference read only now, after the callback has set it.
    return status;
}

void addSceneOptions(CLI::App& command, SceneOptions& scene, const std::string& stepsHelp,
                     const std::string& eventsHelp) {
    command.add_option("--variant", scene.variant, "the scene of jellona (default) or of jellona_mesh")
        ->option_text("jellona|mesh")
        ->check(oneOf({"jellona", "mesh"}, "variant"));
    CLI::Option* mesh = addFileOption(
        command, "--mesh", scene.meshFile,
        "the body's mesh file (default: the variant's own, balloon.mesh or meshes/mesh6.txt in the working "
        "directory)");
    // --scene excludes --mesh and --variant, because the scene file carries its own variant.
    addFileOption(command, "--scene", scene.sceneFile,
                  "a scene file (TOML): several bodies, obstacles, balls and settings (docs/wobble.md); its own "
                  "variant")
        ->excludes(mesh)
        ->excludes("--variant");
    command.add_option("--steps", scene.steps, stepsHelp + "; one step is 0.05 model time units")
        ->option_text("N")
        ->check(wholeNumber(0, std::numeric_limits<long long>::max()));
    addFileOption(
        command, "--events", scene.eventsFile,
        "lines 'STEP KEY': press KEY once STEP steps are done; a record of wobble view adds grab, hold, release, "
        "set, drop, reset and end lines (docs/wobble.md)" +
            eventsHelp);
    command
        .add_option("--threads", scene.threads,
                    "step on N threads, for bodies of 4,096 nodes or more (default 1: more wait on a busy machine); "
                    "any count gives the same bits")
        ->option_text("N")
        ->check(wholeNumber(1, 256));
}

bool readRunStart(const SceneOptions& options, RunStart& start, const std::string& command) {
    // The RunStart is reset first, so nothing from an earlier use stays.
    start = RunStart();
    start.variant = findVariant(options.variant.c_str());
    if (options.sceneFile.empty()) return true;
    playground::LoadedScene scene;
    std::string error;
    if (!playground::loadScene(options.sceneFile, scene, error)) {
        std::cerr << faultLine(command, error) << "\n";
        return false;
    }
    // The variant is copied before the scene is moved out of `scene`.
    start.variant = scene.variant;
    start.scene = std::move(scene);
    return true;
}

bool startWorld(World& world, const SceneOptions& options, const RunStart& start, const std::vector<SceneEvent>& events,
                std::ostream* console, const std::string& command) {
    if (start.scene) {
        playground::startScene(world, *start.scene);
        return true;
    }
    // With --mesh given, its file is loaded even when the record brings a body at step 0.
    const bool recordHasBody = std::any_of(events.begin(), events.end(), [](const SceneEvent& e) {
        return e.step == 0 && (e.kind == EventKind::Body || e.kind == EventKind::Scene);
    });
    // The record's body arrives with its events, before the first step.
    if (options.meshFile.empty() && recordHasBody) return true;
    const std::string file =
        options.meshFile.empty() ? findVariant(options.variant.c_str())->meshFile : options.meshFile;
    std::ostringstream quiet, refused;
    // Without a console the loader's console lines go to a local stream and are dropped.
    MeshParse mesh = loadMeshFileReporting(file, console ? *console : quiet, refused);
    if (!mesh.body) {
        std::cerr << faultLine(command, mesh.error) << "\n";
        return false;
    }
    // The world gets a body only after a successful load.
    world.setBody(std::move(*mesh.body));
    return true;
}

Camera startCamera(const RunStart& start, const std::vector<SceneEvent>& events) {
    if (start.scene) return start.scene->camera;
    // The view of the scene a record starts with.
    for (const SceneEvent& e : events) {
        if (e.step != 0 || e.kind != EventKind::Scene) continue;
        playground::LoadedScene scene;
        std::string ignored;
        // Only the first step-0 Scene event is tried; if its file will not load, the programs'
        // default camera is used.
        if (playground::loadScene(e.path, scene, ignored)) return scene.camera;
        break;
    }
    return Camera();
}

void applyThreads(const SceneOptions& options, World& world) {
    // A given count is applied as is; 0 means --threads was absent.
    if (options.threads > 0)
        world.setThreads(options.threads, 0);
    else
        world.setThreads(World::kDefaultThreads);
}

void addSizeOption(CLI::App& command, std::string& size, const std::string& help, int lo, int hi) {
    // readPictureSize later relies on the text having passed this check.
    command.add_option("--size", size, help)->option_text("WxH")->check(pictureSize(lo, hi));
}

CLI::Option* addFileOption(CLI::App& command, const std::string& name, std::string& file, const std::string& help) {
    return command.add_option(name, file, help)->option_text("FILE");
}

CLI::Validator wholeNumber(long long lo, long long hi) {
    // The largest long long as `hi` means no upper bound, so the message reads "at least lo".
    const std::string expected =
        hi == std::numeric_limits<long long>::max()
            ? "expected a whole number of at least " + std::to_string(lo)
            : "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            long long v = 0;
            // Example: with wholeNumber(1, 256), "300" is refused as "expected a whole number from
            // 1 to 256, got '300'".
            if (parseCount(text.c_str(), v) && v >= lo && v <= hi) return "";
            return expected + ", got '" + printableCut(text) + "'";
        },
        "");
}

CLI::Validator numberFrom(double lo, double hi, const std::string& what) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            // The empty test matters because strtod on "" leaves end at the terminating NUL. "nan"
            // parses, but fails both comparisons and is refused.
            if (!text.empty() && *end == '\0' && v >= lo && v <= hi) return "";
            return "expected " + what + " from " + numberText(lo) + " to " + numberText(hi) + ", got '" +
                   printableCut(text) + "'";
        },
        "");
}

CLI::Validator pictureSize(int lo, int hi) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            // Split at the first 'x': "640x480" gives 640 and 480, "640X480" has no 'x', and in
            // "64x48x2" the part "48x2" fails parseCount.
            const std::size_t x = text.find('x');
            long long w = 0, h = 0;
            if (x != std::string::npos && parseCount(text.substr(0, x).c_str(), w) &&
                parseCount(text.substr(x + 1).c_str(), h) && w >= lo && h >= lo && w <= hi && h <= hi)
                return "";
            const std::string l = std::to_string(lo), u = std::to_string(hi);
            return "expected a size WxH in pixels from " + l + "x" + l + " to " + u + "x" + u + ", got '" +
                   printableCut(text) + "'";
        },
        "");
}

void readPictureSize(const std::string& text, int& width, int& height) {
    const std::size_t x = text.find('x');
    // atoi needs no checks of its own, because only text pictureSize accepted reaches here.
    width = std::atoi(text.substr(0, x).c_str());
    height = std::atoi(text.substr(x + 1).c_str());
}

CLI::Validator oneOf(const std::vector<std::string>& names, const std::string& what, const std::string& hint) {
    std::string list;
    // {"jellona", "mesh"} gives "jellona or mesh"; a non-empty hint replaces this list in the
    // message.
    for (const std::string& n : names) list += (list.empty() ? "" : " or ") + n;
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            for (const std::string& n : names)
                if (text == n) return "";
            // The comparison is exact and case-sensitive.
            return "unknown " + what + " '" + printableCut(text) + "' (" + (hint.empty() ? list : hint) + ")";
        },
        "");
}
