#pragma once

#include <CLI/CLI.hpp>

/// Adds `wobble plot` (a trace CSV of `wobble run --trace` drawn as a PNG
/// chart) to `app`; when it is chosen it sets `status` to its exit status.
void addPlotCommand(CLI::App& app, int& status);
