#pragma once

#include <CLI/CLI.hpp>

/// Adds `wobble view` (the desktop playground) to `app`; when it is chosen
/// it sets `status` to the command's exit status.
void addViewCommand(CLI::App& app, int& status);
