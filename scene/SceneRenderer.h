#pragma once

#include <memory>
#include <string>

#include "model/Camera.h"
#include "model/Display.h"
#include "model/PngFile.h"
#include "render/OffscreenCore.h"
#include "sim/Vec3.h"

class Scene;

/// Draws scenes offscreen exactly as the program windows do: the same GL
/// state, projection, camera, light and drawing code.
class SceneRenderer {
public:
    /// `lightFollowsScene`: jellona places its light after the camera every
    /// frame (it turns with the scene); jellona_mesh leaves it fixed to the
    /// viewer. `textureFile`, when not empty, is the floor image to upload.
    /// On failure returns null and says why in `error`.
    static std::unique_ptr<SceneRenderer> create(int width, int height, bool lightFollowsScene,
                                                 const std::string& textureFile, std::string& error);

    /// Draws one frame of `scene` showing `display` and returns the picture:
    /// seen from `camera`, its eye and look-at point moved by `pan` (camera units).
    RgbImage draw(const Scene& scene, const render::Display& display, const Camera& camera,
                  const Vec3& pan = Vec3(0.0f, 0.0f, 0.0f));
    /// Whether the floor image was loaded.
    bool hasFloorTexture() const { return textured_; }
    /// What the floor image reader said, when it failed.
    const std::string& textureMessage() const { return textureMessage_; }
    /// The GL renderer and version, for messages.
    std::string renderer() const { return context_->description(); }

private:
    std::unique_ptr<render::OffscreenCore> context_;
    bool lightFollowsScene_ = true;
    bool textured_ = false;
    std::string textureMessage_;
};
