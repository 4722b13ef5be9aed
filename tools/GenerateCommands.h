#pragma once

#include <CLI/CLI.hpp>

/// Adds `wobble mesh generate SHAPE` and `wobble mesh shapes` below `mesh`;
/// the chosen one sets `status` to its exit status.
void addGenerateCommands(CLI::App& mesh, int& status);
/// Adds `wobble texture` (the floor image) to `app`.
void addTextureCommand(CLI::App& app, int& status);
