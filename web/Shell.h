#pragma once

// The page's shell: the window (a canvas) through Emscripten's GLFW, the
// shader renderer, the mouse and keys, and one frame per animation frame of
// the browser. web/PageApi.cpp reaches the playground through these.

#include "playground/Playground.h"
#include "render/Frame.h"

namespace web {

using playground::Playground;

/// The playground the page runs.
Playground& playground();
/// The view the scene is drawn with now.
render::View currentView();
/// The canvas's drawing size in pixels.
void canvasSize(int& width, int& height);
/// Frames drawn since the page started.
long long framesDrawn();

}  // namespace web
