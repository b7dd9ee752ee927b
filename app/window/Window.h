#pragma once
// The game in a window (SDL2, text by SDL2_ttf): the real session, its view model
// (app/view/ViewModel.h) drawn each frame by the OpenGL renderer (app/render/) or, where no
// context for it can be had, by SDL's 2D renderer (View, below); mouse clicks and touches
// tap buttons, Escape is the back key, the arrow keys or WASD drive.
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <SDL.h>
#include <SDL_ttf.h>

#include "app/view/ViewModel.h"
#include "engine/Engine.h"

namespace app {
class Session;
}  // namespace app

namespace app::window {

using view::Rect;
using view::TextSize;
using view::Widget;

inline constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The driving keys held in a frame.
struct DriveKeys {
    bool accelerate = false;
    bool brake = false;
    bool left = false;
    bool right = false;
};

// Hands the keys to the player's driving inputs (vehicle::PlayerInput), which the vehicle
// reads while it may drive: accelerate is full throttle, brake is full throttle backwards
// (it brakes, then reverses), left and right steer fully.
void Drive(engine::Engine& engine, const DriveKeys& keys, double deltaTime);

// The window's second back end: SDL's 2D renderer, where no OpenGL 3.3 or OpenGL ES 3.0
// context can be had (or the build has no GL renderer). It draws the same view model as
// the GL renderer (app/view/ViewModel.h) and reads nothing else, plainer: the level seen
// from above with the laid-out UI over it and the simulated ads over everything.
class View {
public:
    // Without the font (or SDL_ttf) it draws no text.
    explicit View(SDL_Renderer* renderer, const std::string& fontPath = kDefaultFont);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Draws a view model (not presented).
    void Draw(const view::ViewModel& model);
    // How this view's font measures texts, for the layout of the view models it draws.
    view::MeasureText Measurer() {
        return [this](const std::string& text, int size, int wrap) { return Measure(text, size, wrap); };
    }
    // The renderer's size in pixels.
    void Size(int& width, int& height) const { SDL_GetRendererOutputSize(renderer_, &width, &height); }
    bool hasText() const { return !fontPath_.empty(); }

private:
    struct Label {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
    };
    TTF_Font* Font(int size);
    const Label* Text(const std::string& text, int size, int wrapWidth);
    TextSize Measure(const std::string& text, int size, int wrapWidth);
    void DrawText(const std::string& text, int size, Rect area, SDL_Color colour, int wrapWidth = 0);
    void DrawWorld(const view::WorldView& world, int width, int height);
    void DrawWidget(const Widget& w);
    void DrawOverWidgets(const view::ViewModel& model);
    void FillRect(Rect r, SDL_Color c);
    void OutlineRect(Rect r, SDL_Color c);
    void ClearLabels();

    SDL_Renderer* renderer_;
    std::string fontPath_;
    std::map<int, TTF_Font*> fonts_;
    std::map<std::tuple<std::string, int, int>, Label> labels_;
};

// Plays in a window, its store in dataDir (empty: the user's data directory), until it is
// closed or the game quits; the exit status, or -1 when no window could open (the caller
// plays headless then).
int RunWindow(const std::filesystem::path& dataDir, std::ostream& out);

}  // namespace app::window
