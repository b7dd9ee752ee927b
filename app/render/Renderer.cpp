#include "app/render/Renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <epoxy/gl.h>
#include <glm/glm.hpp>

#include "app/render/Atmosphere.h"
#include "app/render/FrameKeys.h"
#include "app/render/GlResources.h"
#include "app/render/Shaders.h"
#include "app/render/UiPass.h"
#include "app/render/WorldPass.h"

namespace app::render {

using view::Rect;

// A frame is the world pass under the UI pass; behind a menu, what stands still of it is
// drawn once and copied while it holds.
struct Renderer::Impl {
    std::string error;
    WorldPass world;
    UiPass ui;
    // The framebuffer the frame is being drawn into (the window's, an offscreen target's,
    // or the still frame's).
    GLuint frameFbo = 0;
    // The whole frame with its UI behind a menu, drawn once and copied while nothing in it
    // changes.
    Canvas stillFrame;

    Impl(bool es, const std::string& fontPath)
        : world(ShaderHeader(es), error), ui(ShaderHeader(es), fontPath, error) {
        if (glGetError() != GL_NO_ERROR && error.empty()) error = "GL reported an error while setting up";
    }
    ~Impl() { stillFrame.Free(); }

    FrameStats Draw(const view::ViewModel& m, double dt);
    void DrawStillFrame(const view::ViewModel& m, GLuint target, const UiPass::Picked& picked, bool extras,
                        FrameStats& stats);
    void DrawMovingFrame(const view::ViewModel& m, double dt, const UiPass::Picked& picked, bool extras,
                         FrameStats& stats);
    void Begin(int width, int height, glm::vec3 clear = kBackground);
};

FrameStats Renderer::Impl::Draw(const view::ViewModel& m, double dt) {
    FrameStats stats;
    ui.NextFrame();
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    const GLuint target = GLuint(bound);
    // Around the showroom's turning stage the UI is drawn in two parts: what lies under the
    // stage or clear of it, then what lies over it (with the name and the coins).
    const bool showroom = m.showroom.shown;
    const std::size_t split = std::min(m.showroom.stageIndex, m.widgets.size());
    const Rect stage = m.showroom.stage;
    auto onStage = [&](std::size_t i) {
        if (!showroom || i < split) return false;
        const Rect r = m.widgets[i].rect;
        return r.x < stage.x + stage.w && stage.x < r.x + r.w && r.y < stage.y + stage.h && stage.y < r.y + r.h;
    };
    const auto underOrClear = [&](std::size_t i) { return !onStage(i); };
    frameFbo = target;
    if (m.world.shown && m.world.moment == view::Moment::Parked) DrawStillFrame(m, target, underOrClear, !showroom, stats);
    else DrawMovingFrame(m, dt, underOrClear, !showroom, stats);
    if (showroom) {
        world.DrawStage(m.showroom, m.time, m.width, m.height, stats);
        ui.Draw(m, onStage, true, stats);
    }
    return stats;
}

// A menu over the still world: what stands still of the frame is drawn once and copied
// while it holds.
void Renderer::Impl::DrawStillFrame(const view::ViewModel& m, GLuint target, const UiPass::Picked& picked, bool extras,
                                    FrameStats& stats) {
    const glm::vec3 horizon = AtmosphereOf(m.world.landscape).horizon;
    const std::uint64_t key = StillKey(m.world, m.width, m.height) ^ UiKey(m, picked, extras);
    if (stillFrame.Holds(key, m.width, m.height)) {
        stillFrame.CopyTo(target, stats);
    } else if (stillFrame.Bind(m.width, m.height)) {
        frameFbo = stillFrame.fbo;
        Begin(m.width, m.height, horizon);
        world.DrawStill(m.world, m.width, m.height, m.time, frameFbo, stats);
        ui.Draw(m, picked, extras, stats);
        stillFrame.key = key;
        stillFrame.drawn = true;
        frameFbo = target;
        stillFrame.CopyTo(target, stats);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        Begin(m.width, m.height, horizon);
        world.DrawStill(m.world, m.width, m.height, m.time, frameFbo, stats);
        ui.Draw(m, picked, extras, stats);
    }
}

void Renderer::Impl::DrawMovingFrame(const view::ViewModel& m, double dt, const UiPass::Picked& picked, bool extras,
                                     FrameStats& stats) {
    // Under the sky's horizon the frame's clear colour shows where no ground is.
    Begin(m.width, m.height, AtmosphereOf(m.world.shown ? m.world.landscape : kBackdropLandscape).horizon);
    if (m.world.shown) world.Draw(m.world, m.width, m.height, dt, m.time, stats);
    else world.DrawBackdrop(m.width, m.height, stats);
    ui.Draw(m, picked, extras, stats);
}

// A frame starts empty (cleared to `clear`), with the depth test on and blending off.
void Renderer::Impl::Begin(int width, int height, glm::vec3 clear) {
    glViewport(0, 0, width, height);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glClearColor(clear.r, clear.g, clear.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

Renderer::Renderer(bool es, const std::string& fontPath) : impl_(std::make_unique<Impl>(es, fontPath)) {}
Renderer::~Renderer() = default;
bool Renderer::ok() const { return impl_->error.empty(); }
const std::string& Renderer::error() const { return impl_->error; }
FrameStats Renderer::Draw(const view::ViewModel& model, double deltaTime) { return impl_->Draw(model, deltaTime); }

view::MeasureText Renderer::Measurer() {
    return [this](const std::string& text, int size, int wrap) { return impl_->ui.Measure(text, size, wrap); };
}

}  // namespace app::render
