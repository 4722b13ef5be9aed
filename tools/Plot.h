#pragma once

#include <CLI/CLI.hpp>
#include <string>

/// Adds `wobble plot` (a trace CSV of `wobble run --trace` drawn as a PNG
/// chart) to `app`; when it is chosen it sets `status` to its exit status.
void addPlotCommand(CLI::App& app, int& status);

/// `text` as a gnuplot string in single quotes, where nothing is special but
/// the quote itself (doubled); control characters are dropped, so a name or
/// a title stays data and never becomes a command of the script.
std::string gnuplotString(const std::string& text);
