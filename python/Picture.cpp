#include "python/Picture.h"

#include <EGL/egl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "io/FloorImage.h"
#include "model/TextureGenerator.h"
#include "render/OffscreenCore.h"
#include "render/Renderer.h"

namespace wobbleton {
namespace {

/// The process's context and renderer. The context is current only while a
/// picture is drawn, so that any thread may draw the next one.
struct Painter {
    std::unique_ptr<render::OffscreenCore> context;
    std::unique_ptr<render::Renderer> renderer;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext handle = EGL_NO_CONTEXT;

    void makeCurrent() {
        if (!eglMakeCurrent(display, surface, surface, handle))
            throw std::runtime_error("cannot draw offscreen: the OpenGL context cannot be made current");
    }
    void letGo() { eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
    /// The renderer goes first: it frees its buffers in its context.
    void close() {
        if (!context) return;
        makeCurrent();
        renderer.reset();
        context.reset();
    }
    void open(int width, int height) {
        std::string error;
        context = render::OffscreenCore::create(width, height, error);
        if (!context) throw std::runtime_error("cannot draw offscreen: " + error);
        // Kept to make the context current again on whichever thread draws next.
        display = eglGetCurrentDisplay();
        surface = eglGetCurrentSurface(EGL_DRAW);
        handle = eglGetCurrentContext();
        renderer = render::Renderer::create(error);
        if (!renderer) {
            context.reset();
            throw std::runtime_error("cannot draw offscreen: " + error);
        }
        // The floor image the generator makes, as the desktop playground shows it.
        std::string ppm = makeFloorTexture();
        std::vector<unsigned char> image(kFloorImageBytes);
        std::FILE* in = fmemopen(ppm.data(), ppm.size(), "rb");
        std::ostringstream quiet;
        if (in && readFloorImage(in, image.data(), quiet) == FloorImageStatus::Ok)
            renderer->setFloorImage(image.data(), kFloorImageSize, kFloorImageSize);
        if (in) std::fclose(in);
    }
};

std::mutex painterMutex;
/// Never destroyed: at exit the GL driver may be gone before it, and the
/// end of the process frees what it holds.
Painter* painter = nullptr;

}  // namespace

std::vector<unsigned char> drawPicture(const render::Frame& frame, int width, int height) {
    std::lock_guard<std::mutex> lock(painterMutex);
    if (!painter) painter = new Painter();
    Painter& p = *painter;
    if (!p.context || p.context->width() != width || p.context->height() != height) {
        p.close();
        p.open(width, height);
    } else {
        p.makeCurrent();
    }
    p.renderer->draw(frame, width, height);
    std::vector<unsigned char> pixels = p.context->readPixels();
    p.letGo();
    return pixels;
}

}  // namespace wobbleton
