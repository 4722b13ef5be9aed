#include "programs/Keyboard.h"

#include "sim/Scene.h"

namespace {

/// One row of the key table: its effect, and for camera keys the value it
/// moves and by how much (scene/Camera.h).
struct KeyCommand {
    KeyEffect effect;
    float Camera::*value;
    double step;
};

constexpr KeyCommand kNothing = {KeyEffect::None, nullptr, 0.0};
constexpr KeyCommand kScene = {KeyEffect::Scene, nullptr, 0.0};

/// The commands of the keys a to u, in alphabetical order.
const KeyCommand kKeyTable[21] = {
    kScene,                                                        // a  inflate / deflate
    kNothing,                                                      // b
    kNothing,                                                      // c
    kNothing,                                                      // d
    kScene,                                                        // e  kick node 55 sideways
    kNothing,                                                      // f
    kScene,                                                        // g  new ball, or the heavy ball back
    {KeyEffect::Camera, &Camera::height, -kCameraHeightStep},      // h  lower
    {KeyEffect::Camera, &Camera::distance, -kCameraDistanceStep},  // i  closer
    {KeyEffect::Camera, &Camera::angle, -kCameraAngleStep},        // j  turn towards -x
    {KeyEffect::Camera, &Camera::distance, kCameraDistanceStep},   // k  farther
    {KeyEffect::Camera, &Camera::angle, kCameraAngleStep},         // l  turn towards +x
    kScene,                                                        // m  spring lines
    kScene,                                                        // n  node cubes
    kNothing,                                                      // o
    kNothing,                                                      // p
    {KeyEffect::Quit, nullptr, 0.0},                               // q
    kScene,                                                        // r  kick node 12 upwards
    kScene,                                                        // s  smooth shading
    kScene,                                                        // t  surface triangles
    {KeyEffect::Camera, &Camera::height, kCameraHeightStep},       // u  higher
};

}  // namespace

KeyEffect applyKey(unsigned char key, Camera& camera, Scene& scene) {
    const unsigned row = static_cast<unsigned>(key) - static_cast<unsigned>('a');
    if (row >= sizeof kKeyTable / sizeof kKeyTable[0]) return KeyEffect::None;
    const KeyCommand& command = kKeyTable[row];
    switch (command.effect) {
        case KeyEffect::Camera: {
            // The step is added in double precision and the result kept as a float.
            float& value = camera.*command.value;
            value = static_cast<float>(value + command.step);
            break;
        }
        case KeyEffect::Scene:
            applySceneKey(scene, key);
            break;
        case KeyEffect::None:
        case KeyEffect::Quit:
            break;
    }
    return command.effect;
}
