#pragma once

#include <algorithm>
#include <cstdlib>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <vector>

#include "model/PngFile.h"
#include "render/Frame.h"
#include "render/OffscreenCore.h"
#include "render/Renderer.h"

/// A pixel's colour, 0..255 each.
struct Rgb {
    int r = 0, g = 0, b = 0;
};

inline bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

/// The colour at (x, y) from the top-left corner.
inline Rgb pixelAt(const RgbImage& image, int x, int y) {
    const unsigned char* p = &image.pixels[3 * (static_cast<std::size_t>(y) * image.width + x)];
    return Rgb{p[0], p[1], p[2]};
}

/// The largest difference of one colour channel.
inline int colourDistance(const Rgb& a, const Rgb& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

/// The window pixel (x right, y down) where model point `p` appears.
glm::vec2 pixelOf(const render::View& view, const glm::vec3& p, int width, int height);

/// How many pixels of two same-size pictures differ by more than `levels` in some channel.
std::size_t countDiffering(const RgbImage& a, const RgbImage& b, int levels);

/// Writes `image` to `name` in the test's output folder (the build folder), failing the test on error.
void savePicture(const RgbImage& image, const std::string& name);

/// An offscreen core context with a renderer in it and the floor image
/// (assets/rw.ppm) uploaded: what every drawing test starts from.
class DrawingRig {
public:
    /// False, with the reason in `error`, when any part cannot be made.
    bool start(int width, int height, std::string& error);
    /// Tears the renderer down before its context.
    void stop();
    /// Draws `frame`, checks GL reported no error, and returns the picture.
    RgbImage draw(const render::Frame& frame);
    bool running() const { return renderer_ != nullptr; }

private:
    std::unique_ptr<render::OffscreenCore> context_;
    std::unique_ptr<render::Renderer> renderer_;
};
