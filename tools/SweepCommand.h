#pragma once

#include <CLI/CLI.hpp>

/// Adds `wobble sweep` (a stability map over two settings or material
/// values, as CSV and PNG) to `app`; when it is chosen it sets `status`.
void addSweepCommand(CLI::App& app, int& status);
