/*
 * Helpers for the renderer's tests: mapping a world point to an image pixel, comparing and saving
 * pictures, and DrawingRig, which owns an offscreen GL context and a renderer. start must succeed
 * before draw.
 */
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <sstream>

#include "io/FloorImage.h"
#include "render/Gl.h"
#include "render/ViewMath.h"

glm::vec2 pixelOf(const render::View& view, const glm::vec3& p, int width, int height) {
    const glm::vec4 viewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    const glm::vec3 w = glm::project(p, render::modelViewMatrix(view), render::projectionMatrix(view), viewport);
    // glm::project counts window y up from the bottom; subtracting from height gives the image row
    // counted from the top.
    return glm::vec2(w.x, static_cast<float>(height) - w.y);
}

// Iterates a's size and reads b at the same places, so both images must have the same dimensions.
std::size_t countDiffering(const RgbImage& a, const RgbImage& b, int levels) {
    std::size_t count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (colourDistance(pixelAt(a, x, y), pixelAt(b, x, y)) > levels) ++count;
    return count;
}

void savePicture(const RgbImage& image, const std::string& name) {
    std::string error;
    EXPECT_TRUE(writePng(std::string(WOBBLE_RENDER_PICTURES) + "/" + name, image, error)) << error;
}

bool DrawingRig::start(int width, int height, std::string& error) {
    context_ = render::OffscreenCore::create(width, height, error);
    if (!context_) return false;
    renderer_ = render::Renderer::create(error);
    if (!renderer_) return false;
    // A buffer of kFloorImageBytes, passed on as a square of kFloorImageSize per side.
    std::vector<unsigned char> image(kFloorImageBytes);
    std::ostringstream said;
    const std::string floorFile = std::string(WOBBLE_SOURCE_DIR) + "/assets/rw.ppm";
    // Any status other than Ok fails start, with the reader's message as the error.
    if (readFloorImage(floorFile.c_str(), image.data(), said) != FloorImageStatus::Ok) {
        error = said.str();
        return false;
    }
    renderer_->setFloorImage(image.data(), kFloorImageSize, kFloorImageSize);
    return true;
}

void DrawingRig::stop() {
    // The renderer is released first, while the context its GL objects were made in still exists.
    renderer_.reset();
    context_.reset();
}

RgbImage DrawingRig::draw(const render::Frame& frame) {
    renderer_->draw(frame, context_->width(), context_->height());
    // Checked after each draw, so a GL error is reported by the test that drew.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return RgbImage{context_->width(), context_->height(), context_->readPixels()};
}
