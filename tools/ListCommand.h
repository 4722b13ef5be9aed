#pragma once

#include <CLI/CLI.hpp>

/// Adds `wobble list keys|settings|material` (the user's tables) to `app`;
/// when it is chosen it sets `status` to its exit status.
void addListCommand(CLI::App& app, int& status);
