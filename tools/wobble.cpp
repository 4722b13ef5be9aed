// wobble: the command-line companion of the Wobbleton programs.

#include "model/OutputFiles.h"
#include "tools/CommandLine.h"
#include "tools/GenerateCommands.h"
#include "tools/ImportCommand.h"
#include "tools/ListCommand.h"
#include "tools/MeshCheckCommand.h"
#include "tools/Plot.h"
#include "tools/Render.h"
#include "tools/RunCommand.h"
#include "tools/SweepCommand.h"
#include "tools/ViewCommand.h"

// Each command's setup is added to app in turn, and the order of these calls is the order the
// commands are registered.
int main(int argc, char** argv) {
    // Before any thread starts: Ctrl+C leaves no part file or temporary folder.
    removeLeftoversWhenInterrupted();
    CLI::App app("The command-line companion of the Wobbleton programs; everything but view runs headless.", "wobble");
    setUpWobbleApp(app);
    // One status variable is handed by reference to every command's setup and then to
    // runCommandLine, whose result main returns.
    int status = 0;
    addRunCommand(app, status);
    CLI::App* mesh = addCommand(app, "mesh", "generate, import or check body meshes",
                                "Run 'wobble mesh COMMAND --help' for the arguments of a command.");
    // CLI11 then accepts exactly one subcommand under mesh, so a bare 'wobble mesh' is refused
    // rather than run.
    mesh->require_subcommand(1);
    addGenerateCommands(*mesh, status);
    addImportCommand(*mesh, status);
    addCheckCommand(*mesh, status);
    addTextureCommand(app, status);
    addRenderCommand(app, status);
    addPlotCommand(app, status);
    addSweepCommand(app, status);
    addViewCommand(app, status);
    addListCommand(app, status);
    // argv + 1 skips the program's own name; with no arguments the vector is empty.
    return runCommandLine(app, status, std::vector<std::string>(argv + 1, argv + argc));
}
