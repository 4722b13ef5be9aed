#pragma once

/// The one place that includes the GL headers. The renderer keeps to what
/// OpenGL 3.3 core and OpenGL ES 3.0 (WebGL 2) have in common, so one source
/// serves the desktop and the web page.

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
// Mesa's libOpenGL exports every core function, so no loader is needed.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
#endif

namespace render {

/// The line that starts every shader of this GL flavour, with the default
/// float precision that GLSL ES asks for.
#ifdef __EMSCRIPTEN__
constexpr const char* kShaderPreamble = "#version 300 es\nprecision highp float;\n";
#else
constexpr const char* kShaderPreamble = "#version 330 core\n";
#endif

}  // namespace render
