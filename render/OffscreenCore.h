#pragma once

/// An OpenGL 3.3 core-profile context drawing into an offscreen buffer of a
/// fixed size, through EGL on Mesa's surfaceless platform: no window system
/// and no X display. For tests and benchmarks of the renderer on the desktop.

#include <memory>
#include <string>
#include <vector>

namespace render {

/// The context is current from creation until it is destroyed.
class OffscreenCore {
public:
    /// Creates the context and makes it current; on failure returns null and
    /// says why in `error`.
    static std::unique_ptr<OffscreenCore> create(int width, int height, std::string& error);
    ~OffscreenCore();
    OffscreenCore(const OffscreenCore&) = delete;
    OffscreenCore& operator=(const OffscreenCore&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    /// Waits for the drawing and returns the picture as RGB rows from the top down.
    std::vector<unsigned char> readPixels() const;
    /// The GL renderer's name and version, for messages.
    std::string description() const;

private:
    OffscreenCore() = default;
    void* display_ = nullptr;
    void* surface_ = nullptr;
    void* context_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace render
