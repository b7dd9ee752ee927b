#pragma once
// The window's picture of the UI model. Scenes carry no layout data, so the window lays
// the active UI out itself, every frame: each window or panel as a centred column (its
// texts, bars, buttons; a group of buttons as a grid; the showroom's arrows at the sides),
// a loading screen over the whole window, the HUD along the top, the driving controls as
// hints along the bottom, and the simulated ads over everything.
#include <functional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Ui.h"

namespace app::window {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    int centreX() const { return x + w / 2; }
    int centreY() const { return y + h / 2; }
};

struct Widget {
    enum class Kind {
        Panel,   // a window's backing; it takes the clicks that miss its buttons
        Screen,   // an opaque screen over the whole window (loading)
        Overlay,  // a dimmed veil over the whole window (the ad-loading panel)
        Button,
        Text,
        Bar,     // an image with a fill amount
        Box,     // any other image: a labelled box
        Ad,      // a simulated ad on screen; it takes the clicks on it
    };
    Widget() = default;
    Widget(Kind k, Rect r, std::string text, int size) : kind(k), rect(r), label(std::move(text)), fontSize(size) {}

    Kind kind = Kind::Text;
    Rect rect;
    std::string label;
    std::string detail;         // Button: a smaller line (or two) under the label (a level's record)
    int fontSize = 18;
    float fill = 1;             // Bar
    bool marked = false;        // Bar: a marker stands at the fill's end (where the vehicle is on its route)
    bool enabled = true;        // Button: interactable; false draws it dimmed
    bool locked = false;        // Button: its lock image is showing
    bool selected = false;      // Button: its own image shows the selected sprite
    engine::Ref<engine::Button> button;
    std::string path;           // the object drawn, for a reader of the layout
};

// What the ad back end shows now.
struct AdsOnScreen {
    bool banner = false;
    bool bannerAtBottom = false;
    bool mrec = false;
    std::string fullScreen;  // "interstitial", "rewarded", "app-open"; empty: none
};

struct TextSize {
    int w = 0, h = 0;
};
// The size a text takes at a font size, wrapped to a width (0: one line).
using MeasureText = std::function<TextSize(const std::string& text, int fontSize, int wrapWidth)>;
// A measure without a font: an even glyph width.
TextSize EstimateText(const std::string& text, int fontSize, int wrapWidth);

// Where a widget's label is drawn: centred in `room`, wrapped at `wrap` pixels (0: on one
// line). A locked button keeps its label clear of its badge; the layout sizes labels to
// these places, the renderer draws them there.
struct LabelPlace {
    Rect room;
    int wrap = 0;
};
LabelPlace PlaceLabel(const Widget& w);
// The "LOCK" badge of a locked button, on its top edge at the right (half outside it, as a
// phone's badges sit); empty where it is not drawn.
Rect LockBadge(const Widget& w);
// The largest font size from `size` down to `smallest` at which `text`, wrapped at `wrap`
// (0: one line), fits `room` with no word broken inside itself; `smallest` when none does.
int FitSize(const MeasureText& measure, const std::string& text, int size, Rect room, int wrap, int smallest = 9);
// Whether some word of `text` at `size` is wider than `wrap` (0: than `room`), so that the
// wrap would break it inside itself.
bool BreaksAWord(const MeasureText& measure, const std::string& text, int size, int wrap);

// The active UI of the engine's scenes (and the ads), back to front.
std::vector<Widget> LayOut(engine::Engine& engine, int width, int height, const AdsOnScreen& ads,
                           const MeasureText& measure = EstimateText);

// The button a click at (x, y) reaches: the frontmost widget there decides; a panel,
// a screen or an ad in front keeps the click from what lies behind it.
engine::Button* ButtonAt(const std::vector<Widget>& widgets, int x, int y);

// The readable name of a button: the text of its own label, else its object's name
// in words ("RateUsButton" -> "Rate Us").
std::string ButtonLabel(const engine::GameObject& button);
// A text of stars alone ("★★☆"): a rating, drawn large and in gold.
bool IsRating(const std::string& text);

// What a button says under its label: the text of a second label of its own (a level
// button's stars and best time); empty when it has none.
std::string ButtonDetail(const engine::GameObject& button);

}  // namespace app::window
