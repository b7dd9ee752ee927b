#pragma once
// The UI of a frame over the world: the view model's widgets (screens, panels, buttons,
// texts, bars, health ticks, ads), the showroom's lettering over its stage, and the extras
// over them all (the speed, the on-screen controls, a hit's flash, a message, the mediation
// debugger), laid out as one batch and drawn in its runs of shapes and of text.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "app/render/Renderer.h"
#include "app/render/Shaders.h"
#include "app/render/TextAtlas.h"
#include "app/render/UiBatch.h"

namespace app::render {

class UiPass {
public:
    // Which widgets (by their place in the view model's list) a batch draws.
    using Picked = std::function<bool(std::size_t)>;

    UiPass(const std::string& header, const std::string& fontPath, std::string& error);
    ~UiPass();
    UiPass(const UiPass&) = delete;
    UiPass& operator=(const UiPass&) = delete;

    // A frame begins: labels not used for a while may go.
    void NextFrame();
    // Draws the widgets `picked` says, then the extras if asked.
    void Draw(const view::ViewModel& m, const Picked& picked, bool extras, FrameStats& stats);
    // The size a text takes in the UI's font.
    view::TextSize Measure(const std::string& text, int size, int wrap);

private:
    void Lay(UiBatch& b, const view::ViewModel& m, const Picked& picked, bool extras);
    // The showroom's name, coin balance and price over its stage.
    void Lettering(UiBatch& b, const view::ViewModel& m);
    void Widget(UiBatch& b, const view::Widget& w);
    void Button(UiBatch& b, const view::Widget& w);
    // A button's label in its upper part and its detail's lines under it, as large as fits.
    void LabelAndDetail(UiBatch& b, const view::Widget& w, const view::LabelPlace& place, bool live);
    void Bar(UiBatch& b, const view::Widget& w);
    void Ad(UiBatch& b, const view::Widget& w);
    void Speed(UiBatch& b, const view::HudView& hud);
    void Control(UiBatch& b, const view::ControlView& c);
    void Hit(UiBatch& b, const view::ViewModel& m);
    void Toast(UiBatch& b, const view::ViewModel& m);
    void Debugger(UiBatch& b, const view::ViewModel& m);
    void Flush(UiBatch& batch, int width, int height, FrameStats& stats);

    Program shapes, text;
    std::vector<UiVertex> joined;  // the runs one after another, as the buffer takes them
    GLuint vao = 0, buffer = 0;
    std::size_t capacity = 0;
    std::unique_ptr<TextAtlas> atlas, mono;
};

}  // namespace app::render
