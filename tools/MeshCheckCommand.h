#pragma once

#include <CLI/CLI.hpp>

/// Adds `wobble mesh check FILE.mesh` below `mesh`; when it is chosen it
/// sets `status` to the command's exit status.
void addCheckCommand(CLI::App& mesh, int& status);
