#include "SceneVariant.h"

#include <cstring>

const SceneVariant kJellonaVariant = {
    "jellona",       // name
    "balloon.mesh",  // meshFile
    0.3f,            // startPressure
    0.01,            // pressureStep
    7.0f,            // gasFactor
    7.0f,            // outsideFactor
    8.0f,            // contactStiffness (falling balls use Ball's own constants)
    true,            // smoothSurface
    true,            // inflating
    BallKind::Falling,
};

const SceneVariant kMeshVariant = {
    "mesh",          "meshes/mesh6.txt", 0.05f, 0.002, 10.0f, 10.0f, 5.0f,
    false,  // flat shading until the user asks for smooth
    false,  // starts deflated
    BallKind::Heavy,
};

const SceneVariant* findVariant(const char* name) {
    if (std::strcmp(name, kJellonaVariant.name) == 0) return &kJellonaVariant;
    if (std::strcmp(name, kMeshVariant.name) == 0) return &kMeshVariant;
    return nullptr;
}
