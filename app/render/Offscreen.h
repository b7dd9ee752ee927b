#pragma once
// The game's screen rendered where nobody looks: an offscreen GL context, the renderer and
// the view model of a session, for `shot FILE` and `--render WxH` of `dustline sim`, the
// tests and the render benchmark.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/render/GlContext.h"
#include "app/render/Renderer.h"
#include "app/session/SceneView.h"

namespace app {
class Session;
}

namespace app::render {

class OffscreenView {
public:
    // Null, with the reason in `why`, when no context or renderer can be had.
    static std::unique_ptr<OffscreenView> Create(GlApi api, int width, int height, std::string& why);
    ~OffscreenView();

    // Lays out and draws the session's current frame; deltaTime as Renderer::Draw takes it.
    FrameStats Render(Session& session, double deltaTime);
    // Draws a view model of one's own (a test's variation of model()).
    FrameStats Draw(const view::ViewModel& model, double deltaTime);
    // Waits until GL has finished drawing (a software rasteriser works on its own threads).
    void Finish() const;
    // The last frame drawn, RGBA, top row first.
    std::vector<std::uint8_t> Pixels() const { return gl_->ReadPixels(); }
    // Renders the current frame and writes it as a PNG; false with the reason in `why`.
    bool Shot(Session& session, const std::filesystem::path& file, std::string& why);

    const view::ViewModel& model() const { return model_; }
    const GlContext& context() const { return *gl_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    OffscreenView() = default;
    std::unique_ptr<GlContext> gl_;
    std::unique_ptr<Renderer> renderer_;
    SceneView scene_;
    view::ViewModel model_;
    int width_ = 0, height_ = 0;
};

}  // namespace app::render
