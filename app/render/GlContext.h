#pragma once
// An OpenGL context from SDL: for a window, or offscreen (SDL's offscreen video driver,
// EGL on Mesa, no display needed) with a framebuffer of its own to draw into and read back.
// The renderer writes to what OpenGL 3.3 core and OpenGL ES 3.0 share, so either will do.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace app::render {

enum class GlApi { Desktop, Es };  // OpenGL 3.3 core, OpenGL ES 3.0

class GlContext {
public:
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // A hidden context with a width x height framebuffer; null with the reason in `why`.
    static std::unique_ptr<GlContext> Offscreen(GlApi api, int width, int height, std::string& why);
    // A context on a window made with SDL_WINDOW_OPENGL: desktop GL first, then ES.
    static std::unique_ptr<GlContext> ForWindow(SDL_Window* window, std::string& why);

    GlApi api() const { return api_; }
    bool es() const { return api_ == GlApi::Es; }
    std::string description() const;  // the GL version and renderer strings

    // Offscreen: binds its framebuffer; resizes it when the size changed.
    void BindTarget(int width, int height);
    // Offscreen: the pixels of the framebuffer, RGBA, top row first.
    std::vector<std::uint8_t> ReadPixels() const;
    int width() const { return width_; }
    int height() const { return height_; }

private:
    GlContext() = default;
    bool MakeTarget(int width, int height);
    void FreeTarget();

    GlApi api_ = GlApi::Desktop;
    SDL_Window* window_ = nullptr;
    bool ownsWindow_ = false;
    bool ownsVideo_ = false;
    void* context_ = nullptr;
    unsigned fbo_ = 0, colour_ = 0, depth_ = 0;
    int width_ = 0, height_ = 0;
};

}  // namespace app::render
