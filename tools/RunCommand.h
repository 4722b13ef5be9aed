#pragma once

#include <CLI/CLI.hpp>

/// Adds `wobble run` (a headless run of a scene with scripted keys) to
/// `app`; when it is chosen it sets `status` to the command's exit status.
void addRunCommand(CLI::App& app, int& status);

/// `wobble run ARGS...` on its own (the web page's scripted runs and its
/// command-line runner); returns the exit status.
int runCommand(int argc, char** argv);
