// wobble: the command-line companion of the Wobbleton programs.

#include <cstring>
#include <iostream>

#include "MeshCheck.h"
#include "MeshImport.h"
#include "Plot.h"
#include "Render.h"
#include "RunCommand.h"

namespace {

const char* const kUsage =
    "usage: wobble COMMAND [ARGS]\n"
    "commands:\n"
    "  run       run a scene headless with scripted keys and write its state\n"
    "  mesh      generate, import or check body meshes (wobble mesh generate|import|check ...)\n"
    "  texture   generate the floor image\n"
    "  render    draw chosen steps of a headless run to PNG pictures, a GIF or an MP4\n"
    "  plot      draw a trace of 'wobble run --trace' as a PNG chart\n"
    "Run 'wobble COMMAND --help' for the arguments of a command.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        (argc < 2 ? std::cerr : std::cout) << kUsage;
        return argc < 2 ? 2 : 0;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "run") == 0) return runCommand(argc - 2, argv + 2);
    if (std::strcmp(command, "mesh") == 0) {
        if (argc >= 3 && std::strcmp(argv[2], "import") == 0) return meshImportCommand(argc - 3, argv + 3);
        if (argc >= 3 && std::strcmp(argv[2], "check") == 0) return meshCheckCommand(argc - 3, argv + 3);
        return meshCommand(argc - 2, argv + 2);
    }
    if (std::strcmp(command, "texture") == 0) return textureCommand(argc - 2, argv + 2);
    if (std::strcmp(command, "render") == 0) return renderCommand(argc - 2, argv + 2);
    if (std::strcmp(command, "plot") == 0) return plotCommand(argc - 2, argv + 2);
    std::cerr << "wobble: unknown command '" << command << "'\n" << kUsage;
    return 2;
}
