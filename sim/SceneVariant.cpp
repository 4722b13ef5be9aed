#include "sim/SceneVariant.h"

#include <cstring>

#include "sim/Ball.h"

const SceneVariant kJellonaVariant = {
    "jellona",              // name
    "balloon.mesh",         // meshFile
    0.3f,                   // startPressure
    0.01,                   // pressureStep
    7.0f,                   // gasFactor
    7.0f,                   // outsideFactor
    8.0f,                   // contactStiffness: Ball::kContactStiffness
    Ball::kRadius,          // ballRadius
    Ball::kMass,            // ballMass
    physics::kBallGravity,  // ballGravity: balls fall faster than the body's nodes
    true,                   // smoothSurface
    true,                   // inflating
    BallKind::Falling,
};

const SceneVariant kMeshVariant = {
    "mesh",                 // name
    "meshes/mesh6.txt",     // meshFile
    0.05f,                  // startPressure: deflated
    0.002,                  // pressureStep: a slower ramp than jellona's
    10.0f,                  // gasFactor
    10.0f,                  // outsideFactor
    5.0f,                   // contactStiffness of the heavy ball
    1.0f,                   // ballRadius: the heavy ball bounces when its centre is one radius above the floor
    30.0f,                  // ballMass: heavy enough to press the cushion flat
    physics::kNodeGravity,  // ballGravity: the heavy ball falls like the body's nodes
    false,                  // smoothSurface: flat shading until the user asks for smooth
    false,                  // inflating: starts deflated
    BallKind::Heavy,
};

const SceneVariant* findVariant(const char* name) {
    if (std::strcmp(name, kJellonaVariant.name) == 0) return &kJellonaVariant;
    if (std::strcmp(name, kMeshVariant.name) == 0) return &kMeshVariant;
    return nullptr;
}
