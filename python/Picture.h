#pragma once

// Pictures of frames, drawn offscreen by the shader renderer in an OpenGL
// 3.3 core context on EGL's surfaceless platform: no display is needed.

#include <vector>

#include "render/Frame.h"

namespace wobbleton {

/// Draws `frame` into a `width` x `height` picture: RGB rows from the top
/// down. One context serves the whole process, from whichever thread asks;
/// it is made when first needed and made again for another size.
/// std::runtime_error when there is no OpenGL to draw with.
std::vector<unsigned char> drawPicture(const render::Frame& frame, int width, int height);

}  // namespace wobbleton
