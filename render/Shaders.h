#pragma once

/// The renderer's one shader program: fixed-function style lighting of one
/// directional light, worked out per vertex (Gouraud) as the programs' GL
/// 1.1 drawing does, or per fragment from the screen-space slope of the
/// surface for a flat body.

#include <string>

#include "render/Gl.h"

namespace render {

/// Vertex attribute locations shared by the shaders and the vertex arrays.
enum Attribute : GLuint {
    kPosition = 0,  ///< vec3, model units (or unit shape coordinates)
    kNormal = 1,    ///< vec3, model space
    kTexCoord = 2,  ///< vec2
    kCentre = 3,    ///< vec3 per instance: where a shape stands; (0, 0, 0) for the body
    kSize = 4,      ///< float per instance: how much a shape is scaled; 1 for the body
    kColour = 5,    ///< vec3, the material's ambient and diffuse colour
};

/// Compiles and links the lit program in the current context; 0 on
/// failure, with the compiler's log in `error`.
GLuint buildLitProgram(std::string& error);

}  // namespace render
