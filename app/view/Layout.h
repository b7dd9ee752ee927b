#pragma once
// The UI laid out at the places of a window of a size. The session's side reads the scenes'
// UI as screens (a kind of screen with the things it shows, in order, nothing placed yet);
// this lays them out every frame: each window or panel as a centred column (its texts,
// bars, buttons; a group of buttons as a grid; the showroom's arrows at the sides), a
// loading screen over the whole window, the HUD along the top, the driving controls as
// hints along the bottom, and the simulated ads over everything. Plain: no engine, no game,
// no SDL.
#include <cstdint>
#include <string>
#include <vector>

#include "app/view/Ui.h"

namespace app::view {

// One thing a screen shows, before it has a place.
struct Element {
    enum class Kind : std::uint8_t {
        Heading,   // a text as large as a title (a window's first text, a rating)
        Text,
        Bar,       // an image with a fill amount
        Box,       // any other image
        Lock,      // a lock image
        Button,
        Arrow,     // a button that steps through what is on display, at a side of it
        Grid,      // buttons or images in rows (the modes, the levels, the health ticks)
        Display,   // what a window has on display (the showroom's vehicle)
        Progress,  // the HUD's progress bar along the route, under the HUD's row
        Sign,      // a sign over the road (wrong way, back on track), under the HUD's row
    };
    Kind kind = Kind::Text;
    std::string text;       // what it says: a text's words, a button's label, an image's caption
    std::string detail;     // Button: a smaller line (or two) under its label
    float fill = 1;         // Bar, Progress
    bool enabled = true;    // Button, Arrow: interactable
    bool locked = false;    // Button: its lock image is showing
    bool selected = false;  // Button: its own image shows the selected sprite
    int button = -1;        // Button, Arrow: its number, which a tap presses
    int side = 0;           // Arrow: -1 left, 1 right
    std::vector<Element> members;  // Grid: its buttons or images
    std::string path;       // the object it shows, by its path of names
};

// A panel of the UI: what kind of screen it is, and what it shows.
struct Screen {
    enum class Kind : std::uint8_t {
        Window,     // a window or panel: a centred column; over another one it dims it
        Loading,    // a loading screen over the whole window
        AdLoading,  // the ad-loading panel, over a dimmed veil
        Hud,        // the driving HUD along the top
        Controls,   // the on-screen driving controls: hints naming the keys along the bottom
    };
    Kind kind = Kind::Window;
    std::string caption;  // its name in words ("Level Complete Panel")
    std::string path;
    std::vector<Element> elements;
};

// The screens (back to front) and the ads, laid out back to front (ads last).
std::vector<Widget> LayOut(const std::vector<Screen>& screens, int width, int height, const AdsOnScreen& ads,
                           const MeasureText& measure = EstimateText);

}  // namespace app::view
