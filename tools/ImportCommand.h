#pragma once

#include <CLI/CLI.hpp>

/// Adds `wobble mesh import MODEL -o OUT.mesh` below `mesh`; when it is
/// chosen it sets `status` to the command's exit status.
void addImportCommand(CLI::App& mesh, int& status);
