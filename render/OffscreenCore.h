#pragma once

/// An OpenGL 3.3 core-profile context drawing into an offscreen buffer of a
/// fixed size, through EGL on Mesa's surfaceless platform: no window system
/// and no X display. For tests and benchmarks of the renderer on the desktop,
/// and (as a compatibility context) for wobble's pictures drawn with the
/// programs' immediate-mode code.

#include <memory>
#include <string>
#include <vector>

namespace render {

/// The context is current from creation until it is destroyed.
class OffscreenCore {
public:
    /// Which OpenGL the context offers.
    enum class Profile {
        Core,           ///< 3.3 core: what the renderer may use, as in WebGL 2
        Compatibility,  ///< the immediate mode and fixed-function lighting of the programs
    };
    /// Creates the context and makes it current; on failure returns null and
    /// says why in `error`.
    static std::unique_ptr<OffscreenCore> create(int width, int height, std::string& error,
                                                 Profile profile = Profile::Core);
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
