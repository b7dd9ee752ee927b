#pragma once
// The game in a window (SDL2, text by SDL2_ttf): the real session, drawn each frame as the
// level seen from above with the UI model laid out over it (app/window/Layout.h) and the
// simulated ads over everything; mouse clicks tap buttons, Escape is the back key, the
// arrow keys or WASD drive.
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <SDL.h>
#include <SDL_ttf.h>

#include "app/session/Layout.h"
#include "engine/Engine.h"

namespace app {
class Session;
struct PlayOptions;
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

// Draws a session's frames into a renderer and turns clicks into button taps.
class View {
public:
    // Without the font (or SDL_ttf) it draws no text.
    explicit View(SDL_Renderer* renderer, const std::string& fontPath = kDefaultFont);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Lays out and draws one frame (not presented).
    void Draw(Session& session);
    // Taps the button at a point of the last frame drawn; false when none is there.
    bool Click(int x, int y);
    const std::vector<Widget>& widgets() const { return laidOut_.widgets; }
    // Whether a button of the last frame runs the operation `op`.
    bool Runs(const Widget& button, const std::string& op) const;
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
    void DrawWorld(engine::Engine& engine, int width, int height);
    void DrawWidget(const Widget& w);
    void FillRect(Rect r, SDL_Color c);
    void OutlineRect(Rect r, SDL_Color c);
    void ClearLabels();

    SDL_Renderer* renderer_;
    std::string fontPath_;
    std::map<int, TTF_Font*> fonts_;
    std::map<std::tuple<std::string, int, int>, Label> labels_;
    LaidOut laidOut_;
};

// Plays in a window until it is closed or the game quits; the exit status, or -1 when no
// window could open (the caller plays headless then).
int RunWindow(const PlayOptions& options, std::ostream& out);

}  // namespace app::window
