#pragma once

// wobble's command line, read by CLI11: every command and subcommand answers
// --help on standard output with exit status 0; a command line that cannot
// be run as written gets one line and the usage on standard error and exit
// status 2, before anything is read, simulated or written.

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "io/Events.h"
#include "model/Camera.h"
#include "playground/Scenes.h"
#include "sim/Body.h"

class World;
struct SceneVariant;

/// Parses a non-negative whole number (no minus sign, no trailing characters).
bool parseCount(const char* text, long long& value);

/// Exit status of a command line that cannot be run as written.
constexpr int kUsageStatus = 2;

/// A usage fault found once the options are read (options that do not go
/// together, an output that is also an input): reported as a parse error is.
class UsageError : public CLI::ParseError {
public:
    explicit UsageError(const std::string& message) : CLI::ParseError("UsageError", message, kUsageStatus) {}
};

/// The whole of `wobble`: the top command with --version, and its layout of help.
void setUpWobbleApp(CLI::App& app);

/// Adds a command below `parent` with the help layout of the others:
/// `description` above the options, `footer` (may be empty) below them.
CLI::App* addCommand(CLI::App& parent, const std::string& name, const std::string& description,
                     const std::string& footer = "");

/// Parses `args` (without the program name) and runs the chosen command's
/// callback; returns `status` as the callback left it, 0 after --help or
/// --version, kUsageStatus after a usage fault.
int runCommandLine(CLI::App& app, const int& status, std::vector<std::string> args);

/// "wobble mesh generate": the names of the command and of its chosen
/// subcommands, for messages.
std::string commandName(const CLI::App& app);

/// The options of a headless run of a scene that `run` and `render` share.
struct SceneOptions {
    std::string variant = "jellona", meshFile, sceneFile, eventsFile;
    long long steps = -1;  ///< -1: not given
    int threads = 0;       ///< 0: World::kDefaultThreads
};
/// What a run starts from, its scene file read once: the variant
/// (--variant's, or the scene file's) and, with --scene, the scene loaded
/// whole, its bodies' meshes too.
struct RunStart {
    const SceneVariant* variant = nullptr;
    std::optional<playground::LoadedScene> scene;
};
/// Reads what a run starts from. A scene file refused is said once, on
/// standard error, after `command`, and false returned.
bool readRunStart(const SceneOptions& options, RunStart& start, const std::string& command);
/// Gives `world` what a run starts with: the scene of `start`, else --mesh,
/// else a record's own body (its body line at step 0, read with the
/// events), else the variant's file in the working directory. A file
/// refused is said once, on standard error, after `command`, and false
/// returned. With `console`, the mesh loader's console lines go there, as
/// the programs write them.
bool startWorld(World& world, const SceneOptions& options, const RunStart& start, const std::vector<SceneEvent>& events,
                std::ostream* console, const std::string& command);
/// The camera a run's pictures start with: the scene's, that of the scene a
/// record starts with, or the programs'.
Camera startCamera(const RunStart& start, const std::vector<SceneEvent>& events);
/// Sets the threads of a scene as --threads asks: as many as given, however
/// small the body; without the option World::kDefaultThreads.
void applyThreads(const SceneOptions& options, World& world);
/// Adds --variant, --mesh, --steps (`stepsHelp` says what it defaults to),
/// --events (`eventsHelp` is said after what its lines mean) and --threads.
void addSceneOptions(CLI::App& command, SceneOptions& scene, const std::string& stepsHelp,
                     const std::string& eventsHelp = "");
/// Adds --size WxH: a picture size from `lo` to `hi` pixels each way.
void addSizeOption(CLI::App& command, std::string& size, const std::string& help, int lo, int hi);
/// Adds an option naming a file.
CLI::Option* addFileOption(CLI::App& command, const std::string& name, std::string& file, const std::string& help);

// Checks of option values, each refusing with "expected ..., got 'TEXT'".

/// A whole number from `lo` to `hi` (no sign, no fraction, no trailing text).
CLI::Validator wholeNumber(long long lo, long long hi);
/// A number from `lo` to `hi`; `what` names it in the message.
CLI::Validator numberFrom(double lo, double hi, const std::string& what);
/// WxH, each from `lo` to `hi` pixels.
CLI::Validator pictureSize(int lo, int hi);
/// One of `names`; `hint` follows the message ("see 'wobble mesh shapes'").
CLI::Validator oneOf(const std::vector<std::string>& names, const std::string& what, const std::string& hint = "");

/// Reads a size checked by pictureSize.
void readPictureSize(const std::string& text, int& width, int& height);
