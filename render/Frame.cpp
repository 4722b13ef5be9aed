/*
 * Makes drawn balls: falling ones shrunk by kFallingBallDrawScale, heavy ones at full radius, each
 * in its own colour.
 */
#include "render/Frame.h"

#include "render/Look.h"

namespace render {

Ball fallingBall(const glm::vec3& centre, float radius) {
    return Ball{centre, kFallingBallDrawScale * radius, kFallingBallColour};
}

Ball heavyBall(const glm::vec3& centre, float radius) { return Ball{centre, radius, kHeavyBallColour}; }

}  // namespace render
