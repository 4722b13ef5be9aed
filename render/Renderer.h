#pragma once

/// The shader renderer of the scene, for the desktop playground (OpenGL 3.3
/// core) and the web page (WebGL 2): it draws a Frame into the current
/// framebuffer with the look of the programs' GL 1.1 drawing. It includes no
/// GL header, so a window toolkit's own GL header does not clash with it.

#include <memory>
#include <string>

#include "render/Frame.h"

namespace render {

/// Draws frames in the GL context that was current when it was made; use
/// it only while that context is current, and destroy it before the context.
class Renderer {
public:
    /// Compiles the shaders and makes the buffers and shapes; on failure
    /// returns null and says why in `error`.
    static std::unique_ptr<Renderer> create(std::string& error);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    /// Uploads the floor image: `width` x `height` RGB pixels, 8 bits each,
    /// rows tightly packed from the bottom row up (as readFloorImage gives
    /// the 512 x 512 image). Until then the textured floor is plain white.
    void setFloorImage(const unsigned char* rgb, int width, int height);
    /// Clears the bound framebuffer and draws `frame` into a `width` x
    /// `height` viewport `left` pixels from its left edge (beside a panel).
    /// It sets all the GL state it relies on, so other drawing (a user
    /// interface) may change that state between frames.
    void draw(const Frame& frame, int width, int height, int left = 0);

private:
    struct Gpu;
    explicit Renderer(std::unique_ptr<Gpu> gpu);
    void uploadBody(const Body& body, bool withNormals);
    void drawSurface(bool smooth, bool coloured);
    void drawSprings(const Frame& frame);
    void drawNodes(const Frame& frame);
    void drawBalls(const Frame& frame);
    void drawFloor(const Frame& frame);
    void drawGuides(const Frame& frame);
    void drawSolids(const Frame& frame);
    void drawGhosts(const Frame& frame, bool smooth);
    void drawBallList(const std::vector<Ball>& balls);
    std::unique_ptr<Gpu> gpu_;
};

}  // namespace render
