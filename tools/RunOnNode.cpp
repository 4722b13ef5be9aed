// `wobble run` as WebAssembly under node, on the machine's own files, so a
// scripted run's state can be compared with the desktop's bit for bit:
//   node --no-experimental-fetch build-web/wobble-run.js run ARGS...

#include <cstring>
#include <iostream>

#include "tools/RunCommand.h"

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "run") != 0) {
        std::cerr << "usage: wobble-run.js run [wobble run's arguments]\n";
        return 2;
    }
    return runCommand(argc - 2, argv + 2);
}
