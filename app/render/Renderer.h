#pragma once
// Draws a view model (app/view/ViewModel.h) with OpenGL 3.3 core or OpenGL ES 3.0 into the
// bound framebuffer: the level's terrain with its track, the objects and vehicles built
// from unit shapes (written out in the world as one mesh a frame), blob shadows, the sky
// above the horizon and dust, then the UI over it (one batch of quads over a font atlas).
// A frame makes a few dozen draw calls at most.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/view/ViewModel.h"

namespace app::render {

inline constexpr const char* kUiFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr const char* kMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

struct FrameStats {
    int drawCalls = 0;
    std::uint64_t triangles = 0;
};

// Where the showroom's lettering goes over its stage: the vehicle's name (at nameSize),
// the player's coins and, while the vehicle is locked, its price (empty: not shown).
// Each pill says which it is: a coin, a caption, the amount.
struct ShowroomPlaces {
    view::Rect name, coins, price;
    int nameSize = 28;
    static constexpr const char* kCoinsCaption = "YOU HAVE";
    static constexpr const char* kPriceCaption = "PRICE";
    static constexpr int kCaptionSize = 10, kAmountSize = 16;
};
ShowroomPlaces PlaceShowroom(const view::ShowroomView& show, const std::vector<view::Widget>& widgets, int width,
                             int height, const view::MeasureText& measure);

class Renderer {
public:
    // Needs a current context of the kind `es` says; check ok() after.
    explicit Renderer(bool es, const std::string& fontPath = kUiFont);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    bool ok() const;
    const std::string& error() const;

    // Draws one frame of `model` at its width x height; `deltaTime` (seconds since the
    // last frame drawn) moves the camera's smoothing and the dust; 0 places the camera
    // where it wants to be at once.
    FrameStats Draw(const view::ViewModel& model, double deltaTime);

    // The size a text takes in the renderer's font, for the layout.
    view::MeasureText Measurer();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace app::render
