/*
 * Renders a scene offscreen with the same GL setup as the windowed programs. create makes the
 * offscreen context first, because every GL call after it needs one, then sets the viewport, fixed
 * state, projection and, optionally, the floor texture. draw clears the frame, loads the camera,
 * places the light when it follows the scene, scales, draws and reads the pixels back.
 */
#include "scene/SceneRenderer.h"

#include <GL/gl.h>

#include <iostream>
#include <sstream>

#include "scene/Draw.h"
#include "scene/FloorTexture.h"
#include "scene/View.h"
#include "sim/Scene.h"

std::unique_ptr<SceneRenderer> SceneRenderer::create(int width, int height, bool lightFollowsScene,
                                                     const std::string& textureFile, std::string& error) {
    std::unique_ptr<SceneRenderer> renderer(new SceneRenderer());
    renderer->context_ =
        render::OffscreenCore::create(width, height, error, render::OffscreenCore::Profile::Compatibility);
    if (!renderer->context_) return nullptr;
    glViewport(0, 0, width, height);
    renderer->lightFollowsScene_ = lightFollowsScene;
    applyViewState();
    applyViewProjection();
    if (!textureFile.empty()) {
        // The reader reports on the programs' console; here its words
        // become the message of a failure.
        std::ostringstream said;
        applyFloorImageUnpacking();
        // Only a reader result of exactly 1 counts as loaded; on any other result its console
        // words are kept for textureMessage.
        renderer->textured_ = loadFloorTextureFile(textureFile.c_str(), said) == 1;
        if (!renderer->textured_) renderer->textureMessage_ = said.str();
    }
    return renderer;
}

RgbImage SceneRenderer::draw(const Scene& scene, const render::Display& display, const Camera& camera,
                             const Vec3& pan) {
    // The display callback of the programs, without the trackball (which
    // is at rest) and the frame-rate title.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    double eye[3];
    camera.eye(eye);
    const double by[3] = {pan.x, pan.y, pan.z};
    // A zero pan uses the plain camera. Otherwise the eye and the look-at point move together: pan
    // (1,0,0) adds 1 to both x values.
    if (by[0] == 0.0 && by[1] == 0.0 && by[2] == 0.0) {
        applyViewCamera(eye);
    } else {
        for (int k = 0; k < 3; ++k) eye[k] += by[k];
        applyViewCamera(eye, by);
    }
    // Placed after the camera, so the light turns with the scene.
    if (lightFollowsScene_) placeViewLight();
    applyViewScale();
    drawScene(scene, display);
    // The drawing is flushed before the pixels are read back.
    glFlush();
    RgbImage image;
    image.width = context_->width();
    image.height = context_->height();
    image.pixels = context_->readPixels();
    return image;
}
