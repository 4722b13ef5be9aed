/*
 * Opens an offscreen OpenGL context with no window system: the surfaceless EGL display is found
 * and initialised, then a single pbuffer configuration, a pbuffer of the requested size and a core
 * or compatibility context are made in turn. The context is left current on the calling thread. If
 * any step fails, create returns null with the reason in `error`. The destructor then frees
 * whatever had been made, because display_ is set as soon as the display opens. readPixels and
 * description act on whatever context is current.
 */
#include "render/OffscreenCore.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

#include "render/Gl.h"

namespace render {

namespace {

// Appends the pending EGL error as hex, "0x" and at least four digits; 16 bytes hold the widest
// 32-bit value and its terminator.
std::string eglErrorText(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
    return std::string(what) + " failed (EGL error " + code + ")";
}

/// Mesa's surfaceless display, initialised and bound to desktop OpenGL;
/// EGL_NO_DISPLAY with `error` set when there is none.
EGLDisplay openSurfacelessDisplay(std::string& error) {
    // The surfaceless platform needs no window system at all, even when
    // DISPLAY is set.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // Client extensions are queried with no display; the query gives null when this EGL has no
    // client extensions at all.
    if (!extensions || !std::strstr(extensions, "EGL_MESA_platform_surfaceless")) {
        error = "this EGL has no surfaceless platform (EGL_MESA_platform_surfaceless); install Mesa's EGL";
        return EGL_NO_DISPLAY;
    }
    // eglGetPlatformDisplayEXT is an extension function, so it must be looked up at run time
    // rather than linked.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        error = "eglGetPlatformDisplayEXT is missing";
        return EGL_NO_DISPLAY;
    }
    // Asks for the default device of the surfaceless platform, with no attributes.
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        error = eglErrorText("opening the surfaceless EGL display");
        return EGL_NO_DISPLAY;
    }
    // The binding is per thread and must come before the context is created, or eglCreateContext
    // would make an OpenGL ES context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = eglErrorText("choosing desktop OpenGL");
        eglTerminate(display);
        return EGL_NO_DISPLAY;
    }
    return display;
}

}  // namespace

// Each early return drops `ctx`, whose destructor then frees the display and any surface already
// made.
std::unique_ptr<OffscreenCore> OffscreenCore::create(int width, int height, std::string& error, Profile profile) {
    std::unique_ptr<OffscreenCore> ctx(new OffscreenCore());
    ctx->width_ = width;
    ctx->height_ = height;
    EGLDisplay display = openSurfacelessDisplay(error);
    if (display == EGL_NO_DISPLAY) return nullptr;
    ctx->display_ = display;
    // 8 bits per colour and a 24-bit depth buffer, as the programs' windows have.
    const EGLint configAttributes[] = {
        EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,  EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // Only the first matching configuration is taken; a count below one means nothing matched.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        error = "no EGL configuration with 8-bit colour and a 24-bit depth buffer";
        return nullptr;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    ctx->surface_ = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (ctx->surface_ == EGL_NO_SURFACE) {
        error = eglErrorText("creating the offscreen buffer");
        return nullptr;
    }
    // The core profile: whatever the renderer uses beyond it fails here as it would in WebGL 2.
    const EGLint contextAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // A compatibility context is had by asking for no version at all.
    const bool core = profile == Profile::Core;
    ctx->context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, core ? contextAttributes : nullptr);
    if (ctx->context_ == EGL_NO_CONTEXT) {
        error = eglErrorText(core ? "creating an OpenGL 3.3 core context" : "creating an OpenGL context");
        return nullptr;
    }
    // The same pbuffer serves for drawing and reading, which is where readPixels takes its picture
    // from.
    if (!eglMakeCurrent(display, ctx->surface_, ctx->surface_, ctx->context_)) {
        error = eglErrorText("making the OpenGL context current");
        return nullptr;
    }
    return ctx;
}

OffscreenCore::~OffscreenCore() {
    if (!display_) return;
    // Releases the context from this thread before the context and surface are destroyed.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display_, context_);
    if (surface_) eglDestroySurface(display_, surface_);
    eglTerminate(display_);
}

std::vector<unsigned char> OffscreenCore::readPixels() const {
    // The row size is computed in size_t so that width times three cannot overflow int.
    const std::size_t row = static_cast<std::size_t>(width_) * 3;
    std::vector<unsigned char> bottomUp(row * height_), topDown(row * height_);
    // Rows are read unpadded: a 5-pixel row is 15 bytes, where the default 4-byte alignment would
    // make it 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    // GL returns the bottom row first; with a height of 4, output row 0 is copied from source row
    // 3.
    for (int y = 0; y < height_; ++y) std::memcpy(&topDown[y * row], &bottomUp[(height_ - 1 - y) * row], row);
    return topDown;
}

std::string OffscreenCore::description() const {
    const GLubyte* name = glGetString(GL_RENDERER);
    const GLubyte* version = glGetString(GL_VERSION);
    return std::string(name ? reinterpret_cast<const char*>(name) : "unknown") + ", OpenGL " +
           (version ? reinterpret_cast<const char*>(version) : "?");
}

}  // namespace render
