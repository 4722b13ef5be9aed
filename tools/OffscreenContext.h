#pragma once

#include <memory>
#include <string>
#include <vector>

/// An OpenGL compatibility context drawing into an offscreen buffer of a
/// fixed size, through EGL without any window system (no X display needed).
class OffscreenContext {
public:
    /// Creates the context and makes it current; on failure returns null and
    /// says why in `error`.
    static std::unique_ptr<OffscreenContext> create(int width, int height, std::string& error);
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    /// The finished picture as RGB rows from the top row down.
    std::vector<unsigned char> readPixels() const;
    /// The GL renderer's name, for messages.
    std::string renderer() const;

private:
    OffscreenContext() = default;
    void* display_ = nullptr;
    void* surface_ = nullptr;
    void* context_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};
