#pragma once

#include <CLI/CLI.hpp>

/// Adds `wobble run` (a headless run of a scene with scripted keys) to
/// `app`; when it is chosen it sets `status` to the command's exit status.
void addRunCommand(CLI::App& app, int& status);
