#pragma once

/// The colours and light of the programs' drawing, in one place.

#include <glm/vec3.hpp>

namespace render {

/// Background, a dark blue.
const glm::vec3 kClearColour(0.1f, 0.1f, 0.4f);
/// The body's surface, a dark red.
const glm::vec3 kBodyColour(0.6f, 0.1f, 0.1f);
/// Spring lines, grey.
const glm::vec3 kSpringColour(0.4f, 0.4f, 0.4f);
/// Node cubes, orange.
const glm::vec3 kNodeColour(1.0f, 0.7f, 0.0f);
/// Falling balls, light blue; the heavy ball, white.
const glm::vec3 kFallingBallColour(0.3f, 0.3f, 1.0f);
const glm::vec3 kHeavyBallColour(1.0f, 1.0f, 1.0f);
/// The compared copy of the run, a pale green-white seen through: the
/// body's red stays readable under it.
const glm::vec3 kGhostColour(0.75f, 0.95f, 0.8f);
constexpr float kGhostOpacity = 0.4f;
/// The textured floor's material (the image shows as it is, lit); the black floor's.
const glm::vec3 kTexturedFloorColour(1.0f, 1.0f, 1.0f);
const glm::vec3 kBlackFloorColour(0.0f, 0.0f, 0.0f);

/// Falling balls are drawn slightly smaller than they collide, so a ball
/// resting in the body does not seem to cut into the surface.
constexpr float kFallingBallDrawScale = 0.97f;
/// Half the edge of a node cube, model units: small beside the springs.
constexpr float kNodeCubeHalfSize = 0.01f;

/// Lighting, grey levels: the scene's ambient light, the light's ambient
/// part, its diffuse and specular parts (white) times the material's
/// specular colour (white); the material's shininess exponent.
constexpr float kSceneAmbient = 0.2f;
constexpr float kLightAmbient = 0.5f;
constexpr float kSpecular = 1.0f;
constexpr float kShininess = 100.0f;

}  // namespace render
