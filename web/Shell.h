#pragma once

// The page's shell: the window (a canvas) through Emscripten's GLFW, the
// shader renderer, the mouse and keys, and one frame per animation frame of
// the browser. web/PageApi.cpp reaches the playground through these.

#include "playground/Playground.h"
#include "render/Frame.h"
#include "web/Replay.h"

namespace web {

using playground::Playground;

/// The playground the page runs.
Playground& playground();
/// The view the scene is drawn with now.
render::View currentView();
/// The canvas's drawing size in pixels.
void canvasSize(int& width, int& height);
/// The record being played, if any.
Replay& replay();
/// Draws the scene as it is now, without stepping: the canvas holds the
/// picture until the page's script returns to the browser, so a picture
/// of the view can be read from it in the same call.
void drawNow();
/// Frames drawn since the page started.
long long framesDrawn();

}  // namespace web
