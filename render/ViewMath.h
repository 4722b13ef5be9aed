#pragma once

/// The matrices of a View, written once for the renderer and the picking.

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include "render/Frame.h"

namespace render {

/// Camera units to clip space: the view's field of view, aspect and
/// clipping planes.
glm::mat4 projectionMatrix(const View& view);
/// Camera units to eye space: the eye looking at the look-at point, then the turn.
glm::mat4 cameraMatrix(const View& view);
/// Model units to eye space: the camera matrix and the scene scale.
glm::mat4 modelViewMatrix(const View& view);
/// Model-space normals to eye space (unit length after normalising).
glm::mat3 normalMatrix(const View& view);
/// Unit vector towards the light in eye space.
glm::vec3 eyeLightDirection(const View& view, const Light& light);

}  // namespace render
