#pragma once

/// The renderer's shader programs: fixed-function style lighting of one
/// directional light, worked out per vertex (Gouraud) as the programs' GL
/// 1.1 drawing does, or per fragment from the screen-space slope of the
/// surface for a flat body. One source, built in three variants, since a
/// software rasteriser pays for every branch on every fragment.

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

/// Lines that choose a variant: none for lighting per vertex alone.
constexpr const char* kFlatSurfaceVariant = "#define FLAT_SURFACE 1\n";
constexpr const char* kFloorTextureVariant = "#define FLOOR_TEXTURE 1\n";

/// Compiles and links the lit program with `defines` (a variant's lines or
/// "") in the current context; 0 on failure, with the compiler's log in `error`.
GLuint buildLitProgram(const char* defines, std::string& error);

}  // namespace render
