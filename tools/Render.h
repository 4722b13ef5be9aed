#pragma once

#include <CLI/CLI.hpp>

/// Adds `wobble render` (a headless run drawn offscreen to PNG pictures
/// and, when asked, an animated GIF or an MP4 video) to `app`; when it is
/// chosen it sets `status` to the command's exit status.
void addRenderCommand(CLI::App& app, int& status);
