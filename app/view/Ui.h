#pragma once
// The laid-out UI as plain data: rectangles of the window, each a kind of widget with what
// it says. Also where a widget's label and a locked button's badge go, and how texts are
// measured and fitted, so that the layout sizes labels to the places a renderer draws them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace app::view {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    int centreX() const { return x + w / 2; }
    int centreY() const { return y + h / 2; }
};

struct Widget {
    enum class Kind : std::uint8_t {
        Panel,    // a window's backing; it takes the clicks that miss its buttons
        Screen,   // an opaque screen over the whole window (loading)
        Overlay,  // a dimmed veil over the whole window (the ad-loading panel, a panel over another)
        Button,
        Text,
        Rating,   // a text of stars ("★★☆"), drawn in gold
        Bar,      // an image with a fill amount
        Box,      // any other image: a labelled box
        Lock,     // the lock image over something not yet unlocked ("LOCKED")
        Tick,     // one of the level's health ticks
        Ad,       // a simulated ad on screen; it takes the clicks on it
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
    bool fullScreen = false;    // Ad: over the whole window (an interstitial, a rewarded video, an app-open ad)
    int button = -1;            // Button: its number among the frame's buttons, which a tap presses
    std::string path;           // the object shown, by its path of names (for a test or the page)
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
// A text of stars alone ("★★☆"): a rating, drawn large and in gold.
bool IsRating(const std::string& text);

// The number of the button a tap at (x, y) reaches (-1: none): the frontmost widget there
// decides; a panel, a screen or an ad in front keeps the tap from what lies behind it.
int ButtonAt(const std::vector<Widget>& widgets, int x, int y);

}  // namespace app::view
