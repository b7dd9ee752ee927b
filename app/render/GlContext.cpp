/*
 * Makes an OpenGL context through SDL and, when offscreen, a framebuffer of colour and depth
 * renderbuffers to go with it. Offscreen and ForWindow both build a GlContext whose ownership
 * flags tell the destructor what to undo. The framebuffer's ids and size are shared state:
 * MakeTarget sets them, BindTarget remakes them when the size changes, and ReadPixels sizes its
 * result by them. The GL calls act on whichever context is current, so this one has to be current
 * when they run.
 */
#include "app/render/GlContext.h"

#include <cstdlib>

#include <SDL.h>
#include <epoxy/gl.h>

namespace app::render {

namespace {

// SDL reads these attributes when a window or context is made, so this has to run before either.
// The reset keeps a second attempt from inheriting settings of the first.
void AskFor(GlApi api) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        api == GlApi::Es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, api == GlApi::Es ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

}  // namespace

// The order matters: the framebuffer's objects can be deleted only while their context exists and
// is current, and the context goes before its window. The flags let this run on a half-built
// object too, as after an early return in Offscreen.
GlContext::~GlContext() {
    if (context_) {
        SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
        FreeTarget();
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    }
    if (ownsWindow_ && window_) SDL_DestroyWindow(window_);
    if (ownsVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::unique_ptr<GlContext> GlContext::Offscreen(GlApi api, int width, int height, std::string& why) {
    std::unique_ptr<GlContext> gl(new GlContext());
    gl->api_ = api;
    // No display is needed: SDL's offscreen driver makes its contexts through EGL. A driver
    // named in the environment wins (a test can ask for one without GL).
    if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // SDL picks its driver here, so the hint has to be set by now.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = std::string("no video driver (") + SDL_GetError() + ")";
        return nullptr;
    }
    // Set only once the call above has succeeded, so that the destructor's SDL_QuitSubSystem pairs
    // with it.
    gl->ownsVideo_ = true;
    AskFor(api);
    // The tiny hidden window just gives the context a surface; frames go to the framebuffer from
    // MakeTarget, so 16 x 16 does not limit their size.
    gl->window_ = SDL_CreateWindow("Dustline", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!gl->window_) {
        why = std::string("no GL surface (") + SDL_GetError() + ")";
        return nullptr;
    }
    gl->ownsWindow_ = true;
    gl->context_ = SDL_GL_CreateContext(gl->window_);
    if (!gl->context_) {
        why = std::string("no ") + (api == GlApi::Es ? "OpenGL ES 3.0" : "OpenGL 3.3") + " context (" + SDL_GetError() +
              ")";
        return nullptr;
    }
    // SDL_GL_CreateContext has left the new context current, which the GL calls in MakeTarget
    // need.
    if (!gl->MakeTarget(width, height)) {
        why = "no framebuffer of " + std::to_string(width) + "x" + std::to_string(height);
        return nullptr;
    }
    return gl;
}

// The window stays the caller's: ownsWindow_ keeps its default of false, so the destructor deletes
// the context but not the window. No target is made, so width() and height() stay 0.
std::unique_ptr<GlContext> GlContext::ForWindow(SDL_Window* window, std::string& why) {
#ifdef __EMSCRIPTEN__
    constexpr GlApi kApis[] = {GlApi::Es};  // a page's WebGL 2 is OpenGL ES 3.0
#else
    constexpr GlApi kApis[] = {GlApi::Desktop, GlApi::Es};
#endif
    for (GlApi api : kApis) {
        AskFor(api);
        if (SDL_GLContext c = SDL_GL_CreateContext(window)) {
            std::unique_ptr<GlContext> gl(new GlContext());
            gl->api_ = api;
            gl->window_ = window;
            gl->context_ = c;
            return gl;
        }
    }
    why = std::string("no OpenGL 3.3 or OpenGL ES 3.0 context (") + SDL_GetError() + ")";
    return nullptr;
}

std::string GlContext::description() const {
    // glGetString gives null on an error, which a std::string cannot be built from.
    auto text = [](GLenum name) {
        const auto* s = reinterpret_cast<const char*>(glGetString(name));
        return std::string(s ? s : "?");
    };
    return text(GL_VERSION) + " on " + text(GL_RENDERER);
}

// Replaces the old target and leaves the new one bound. A size of zero or less is turned down
// before anything is generated, so the ids stay 0. An incomplete framebuffer keeps its ids for
// FreeTarget to delete.
bool GlContext::MakeTarget(int width, int height) {
    FreeTarget();
    if (width <= 0 || height <= 0) return false;
    width_ = width;
    height_ = height;
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void GlContext::FreeTarget() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (colour_) glDeleteRenderbuffers(1, &colour_);
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    // Zero marks an id as free, so a second call does nothing.
    fbo_ = colour_ = depth_ = 0;
}

void GlContext::BindTarget(int width, int height) {
    if (!ownsWindow_) return;  // a window draws into its own framebuffer
    if (width != width_ || height != height_) MakeTarget(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
}

std::vector<std::uint8_t> GlContext::ReadPixels() const {
    std::vector<std::uint8_t> rgba(std::size_t(width_) * std::size_t(height_) * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    // Rows come without padding, exactly width_ * 4 bytes each, as the flip below assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's rows run bottom up; a picture's top down.
    const std::size_t stride = std::size_t(width_) * 4;
    std::vector<std::uint8_t> row(stride);
    // Swaps rows from the outside in, stopping at the middle: with a height of 5, rows 0 and 4
    // then 1 and 3 change places, and row 2 stays.
    for (int y = 0; y < height_ / 2; ++y) {
        auto* a = rgba.data() + std::size_t(y) * stride;
        auto* b = rgba.data() + std::size_t(height_ - 1 - y) * stride;
        std::copy(a, a + stride, row.data());
        std::copy(b, b + stride, a);
        std::copy(row.data(), row.data() + stride, b);
    }
    // A frame on screen is opaque, whatever alpha the blending left in the buffer.
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}

}  // namespace app::render
