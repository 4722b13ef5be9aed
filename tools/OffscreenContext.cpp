/*
 * Creates a desktop OpenGL context on Mesa's surfaceless EGL platform, drawing into a pbuffer of
 * the requested size, and reads the finished picture back. create runs its steps in a fixed order:
 * check the extension, fetch the display entry point, initialise the display, bind OpenGL, choose
 * a config, create the pbuffer, create the context, make it current. Each failure fills error and
 * returns null. The handles already stored in the half-built object are then released by the
 * destructor. readPixels and renderer use whatever context is current, so they expect this one
 * still to be.
 */
#include "OffscreenContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

namespace {

// Reads eglGetError at the moment it is called, so it must follow the failing call before any
// other EGL call replaces the error code.
std::string eglErrorText(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
    return std::string(what) + " failed (EGL error " + code + ")";
}

}  // namespace

std::unique_ptr<OffscreenContext> OffscreenContext::create(int width, int height, std::string& error) {
    std::unique_ptr<OffscreenContext> ctx(new OffscreenContext());
    ctx->width_ = width;
    ctx->height_ = height;

    // The surfaceless platform needs no window system at all, even when
    // DISPLAY is set.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // Querying EGL_NO_DISPLAY lists the client extensions; a null result means even that query is
    // unsupported.
    if (!extensions || !std::strstr(extensions, "EGL_MESA_platform_surfaceless")) {
        error = "this EGL has no surfaceless platform (EGL_MESA_platform_surfaceless); install Mesa's EGL";
        return nullptr;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        error = "eglGetPlatformDisplayEXT is missing";
        return nullptr;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        error = eglErrorText("opening the surfaceless EGL display");
        return nullptr;
    }
    // Stored as soon as initialisation succeeds, so any later failure still makes the destructor
    // terminate the display.
    ctx->display_ = display;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = eglErrorText("choosing desktop OpenGL");
        return nullptr;
    }
    // The windows have 8 bits per colour and a 24-bit depth buffer.
    const EGLint configAttributes[] = {
        EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,  EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // Asks for at most one matching config; a count below one means none matched.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        error = "no EGL configuration with 8-bit colour and a 24-bit depth buffer";
        return nullptr;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE) {
        error = eglErrorText("creating the offscreen buffer");
        return nullptr;
    }
    ctx->surface_ = surface;
    // No version asked for: a compatibility context, which keeps the
    // immediate-mode drawing and the fixed-function lighting of the programs.
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        error = eglErrorText("creating the OpenGL context");
        return nullptr;
    }
    ctx->context_ = context;
    if (!eglMakeCurrent(display, surface, surface, context)) {
        error = eglErrorText("making the OpenGL context current");
        return nullptr;
    }
    glViewport(0, 0, width, height);
    return ctx;
}

OffscreenContext::~OffscreenContext() {
    // With no display stored, nothing else was created either.
    if (!display_) return;
    // The context is released from being current before it and its surface are destroyed.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display_, context_);
    if (surface_) eglDestroySurface(display_, surface_);
    eglTerminate(display_);
}

std::vector<unsigned char> OffscreenContext::readPixels() const {
    const std::size_t row = static_cast<std::size_t>(width_) * 3;
    std::vector<unsigned char> bottomUp(row * height_), topDown(row * height_);
    // Waits for all queued drawing to complete before reading.
    glFinish();
    // Packs rows without padding: with the default alignment of 4, a row of width 5 (15 bytes)
    // would be padded to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    // GL returns the bottom row first, so rows are flipped; with height 800, output row 0 comes
    // from row 799.
    for (int y = 0; y < height_; ++y) std::memcpy(&topDown[y * row], &bottomUp[(height_ - 1 - y) * row], row);
    return topDown;
}

std::string OffscreenContext::renderer() const {
    const GLubyte* name = glGetString(GL_RENDERER);
    return name ? reinterpret_cast<const char*>(name) : "unknown";
}
