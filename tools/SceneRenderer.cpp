#include "SceneRenderer.h"

#include <GL/gl.h>

#include <iostream>
#include <sstream>

#include "scene/FloorTexture.h"
#include "scene/View.h"
#include "sim/Scene.h"

RenderCamera startCamera() { return {kViewStartDistance, kViewStartHeight, kViewStartAngle}; }

bool applyCameraKey(RenderCamera& camera, unsigned char key) {
    switch (key) {
    case 'h': camera.height -= 5.0f; return true;
    case 'u': camera.height += 5.0f; return true;
    case 'i': camera.distance -= 4.0f; return true;
    case 'k': camera.distance += 4.0f; return true;
    // The angle steps in double and is stored as a float, as in the programs.
    case 'j': camera.angle = static_cast<float>(camera.angle - 0.1); return true;
    case 'l': camera.angle = static_cast<float>(camera.angle + 0.1); return true;
    default: return false;
    }
}

std::unique_ptr<SceneRenderer> SceneRenderer::create(int width, int height, bool lightFollowsScene,
                                                     const std::string& textureFile, std::string& error) {
    std::unique_ptr<SceneRenderer> renderer(new SceneRenderer());
    renderer->context_ = OffscreenContext::create(width, height, error);
    if (!renderer->context_) return nullptr;
    renderer->lightFollowsScene_ = lightFollowsScene;
    applyViewState();
    applyViewProjection();
    if (!textureFile.empty()) {
        // The reader reports on standard output for the programs' console;
        // here its words become the message of a failure.
        std::ostringstream said;
        std::streambuf* const saved = std::cout.rdbuf(said.rdbuf());
        renderer->textured_ = loadFloorTextureFile(textureFile.c_str()) == 1;
        std::cout.rdbuf(saved);
        if (!renderer->textured_) renderer->textureMessage_ = said.str();
    }
    return renderer;
}

RgbImage SceneRenderer::draw(const Scene& scene, const RenderCamera& camera) {
    // The display callback of the programs, without the trackball (which
    // is at rest) and the frame-rate title.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    applyViewCamera(camera.distance, camera.height, camera.angle);
    if (lightFollowsScene_) placeViewLight();
    applyViewScale();
    scene.draw();
    glFlush();
    RgbImage image;
    image.width = context_->width();
    image.height = context_->height();
    image.pixels = context_->readPixels();
    return image;
}
