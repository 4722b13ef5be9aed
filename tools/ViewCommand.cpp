/*
 * Registers `wobble view`, which collects its options into a ViewOptions shared with the command's
 * callback. When the command is chosen, the callback checks the --size text and file overlaps. It
 * then reads a scene file if MODEL is one and prepares the --record and --state outputs. Only then
 * does it hand the options to runViewer, whose result becomes the status.
 */
#include "tools/ViewCommand.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "io/Printable.h"
#include "io/SceneFile.h"
#include "model/OutputFiles.h"
#include "playground/Scenes.h"
#include "stage/Viewer.h"
#include "tools/CommandLine.h"

namespace {

const char* const kViewAbout = R"(play with a body in a window: grab, pause, tune, record)";
const char* const kViewNotes = R"(In the window, ? shows every key and mouse action.
Example:
  wobble view balloon.mesh --record session.events --state final.txt
  wobble run --mesh balloon.mesh --events session.events --state replayed.txt)";

}  // namespace

void addViewCommand(CLI::App& app, int& status) {
    auto o = std::make_shared<view::ViewOptions>();
    // The size is kept as text and parsed in the callback, where a bad value can raise a usage
    // error.
    auto size = std::make_shared<std::string>("1024x768");
    CLI::App* command = addCommand(app, "view", kViewAbout, kViewNotes);
    command->add_option("MODEL", o->model,
                        "a mesh file, a scene file (.toml), or a model file (OBJ, STL, PLY, ...) imported on the fly "
                        "(default: the "
                        "variant's own body, balloon.mesh or meshes/mesh6.txt in the working directory, else the "
                        "shipped one)");
    command->add_option("--variant", o->variant, "the scene of jellona (default) or of jellona_mesh")
        ->option_text("jellona|mesh")
        ->check(oneOf({"jellona", "mesh"}, "variant"));
    addFileOption(*command, "--record", o->recordFile,
                  "write what changes the scene to FILE, an events file for wobble run --events");
    addFileOption(*command, "--state", o->stateFile, "write the final state to FILE on exit, as wobble run --state");
    command->add_option("--size", *size, "the window's size in pixels (default 1024x768)")->option_text("WxH");
    command
        ->add_option("--threads", o->threads,
                     "step on N threads, for bodies of 4,096 nodes or more (default 1: more wait on a busy machine); "
                     "any count gives the same bits")
        ->option_text("N")
        ->check(wholeNumber(1, 256));
    command->callback([o, size, &status] {
        int w = 0, h = 0;
        // rest catches anything after the height. "800x600px" converts three items and is refused,
        // while "800x600" converts two and passes when both sides are from 64 to 8192.
        char rest = 0;
        if (std::sscanf(size->c_str(), "%dx%d%c", &w, &h, &rest) != 2 || w < 64 || h < 64 || w > 8192 || h > 8192)
            throw UsageError("--size: expected WIDTHxHEIGHT, each 64 to 8192, got '" + *size + "'");
        o->width = w;
        o->height = h;
        const std::string overlap =
            overlappingFiles({{"MODEL", o->model}}, {{"--record", o->recordFile}, {"--state", o->stateFile}});
        if (!overlap.empty()) throw UsageError(overlap);
        // The outputs and a scene file are checked before the window opens,
        // as every command's; the scene read then is the one the window opens.
        if (isSceneFileName(o->model)) {
            SceneOptions read;
            read.variant = o->variant;
            read.sceneFile = o->model;
            RunStart start;
            // When the scene cannot be read, status becomes 1 and no window opens. Otherwise the
            // scene read here is moved into the options for the viewer.
            if (!readRunStart(read, start, "wobble view")) {
                status = 1;
                return;
            }
            o->scene = std::move(start.scene);
        }
        std::string problem;
        // Only outputs that were given are prepared, and only the first problem is kept and
        // printed.
        for (const std::string& out : {o->recordFile, o->stateFile})
            if (problem.empty() && !out.empty()) prepareOutput(out, problem);
        if (!problem.empty()) {
            std::cerr << faultLine("wobble view", problem) << "\n";
            status = 1;
            return;
        }
        // The viewer's return value is the command's exit status.
        status = view::runViewer(*o);
    });
}
