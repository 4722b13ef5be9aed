#pragma once

#include "model/Camera.h"

class Scene;

/// What a key press asks of the shell.
enum class KeyEffect {
    None,    ///< the key has no command
    Scene,   ///< a scene flag, a ball or a kick; shows with the next frame
    Camera,  ///< the camera moved: draw the new view at once
    Quit,    ///< end the program
};

/// Carries out the command of `key` on the camera and the scene and says
/// what the shell must do next. Only the lower-case letters a to u have
/// commands (b, c, d, f, o and p none); letters are not case-folded.
KeyEffect applyKey(unsigned char key, Camera& camera, Scene& scene);
