/*
 * Works out where a widget's label goes, which font size fits there and which button a tap
 * reaches, as free functions that keep nothing between calls. PlaceLabel asks LockBadge first so a
 * locked button's words start below its badge, and FitSize tries sizes against the caller's
 * measure and BreaksAWord. ButtonAt relies on the widgets standing back to front.
 */
#include "app/view/Ui.h"

#include <algorithm>

namespace app::view {

bool IsRating(const std::string& text) {
    // Nothing but the filled and the open star (U+2605, U+2606), three bytes each.
    if (text.empty() || text.size() % 3 != 0) return false;
    // The length test above keeps each three-byte compare whole: "★★☆" is nine bytes, so three
    // steps.
    for (std::size_t i = 0; i < text.size(); i += 3)
        if (text.compare(i, 3, "\u2605") != 0 && text.compare(i, 3, "\u2606") != 0) return false;
    return true;
}

Rect LockBadge(const Widget& w) {
    const Rect r = w.rect;
    if (w.kind != Widget::Kind::Button || !w.locked || r.h < 40 || r.w < 72) return {};
    // A button at (100, 50), 200 wide, gets its badge at x 266, y 43: 4 pixels in from the right
    // edge, 7 of its 14 above the top.
    return {r.x + r.w - 34, r.y - 7, 30, 14};
}

LabelPlace PlaceLabel(const Widget& w) {
    Rect r = w.rect;
    switch (w.kind) {
        case Widget::Kind::Button: {
            // Clear of the badge's lower half.
            if (const Rect badge = LockBadge(w); badge.w > 0) {
                const int below = badge.y + badge.h - r.y;
                // Moving the top down by as much as the height shrinks leaves the bottom edge
                // where it was.
                r.y += below;
                r.h -= below;
            }
            // A button with a detail line keeps its label to the upper part, on one line.
            if (!w.detail.empty()) return {{r.x, r.y + 1, r.w, w.rect.h * 9 / 20}, 0};
            return {r, std::max(0, r.w - 10)};
        }
        case Widget::Kind::Text:
        case Widget::Kind::Rating: return {r, r.w};
        case Widget::Kind::Box:
        case Widget::Kind::Lock: return {r, std::max(0, r.w - 6)};
        case Widget::Kind::Ad:
            // A full-window ad's name across the middle, the others' on one line.
            if (w.fullScreen) return {r, std::max(0, r.w - 32)};
            return {r, 0};
        default: return {r, 0};
    }
}

bool BreaksAWord(const MeasureText& measure, const std::string& text, int size, int wrap) {
    if (wrap <= 0) return false;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t to = std::min(text.find_first_of(" \n", from), text.size());
        // Two separators in a row give an empty word, which is skipped without measuring.
        if (to > from && measure(text.substr(from, to - from), size, 0).w > wrap) return true;
        from = to + 1;
    }
    return false;
}

int FitSize(const MeasureText& measure, const std::string& text, int size, Rect room, int wrap, int smallest) {
    // `smallest` itself is not measured: it is the answer when nothing larger fits, even if it
    // overflows too.
    for (int at = size; at > smallest; --at) {
        const TextSize t = measure(text, at, wrap);
        if (t.w <= room.w && t.h <= room.h && !BreaksAWord(measure, text, at, wrap)) return at;
    }
    return smallest;
}

TextSize EstimateText(const std::string& text, int fontSize, int wrapWidth) {
    const int glyph = std::max(1, fontSize * 6 / 10);
    const int lineHeight = fontSize * 5 / 4;
    const int oneLine = static_cast<int>(text.size()) * glyph;
    if (wrapWidth <= 0 || oneLine <= wrapWidth) return {oneLine, lineHeight};
    const int lines = (oneLine + wrapWidth - 1) / wrapWidth;
    return {wrapWidth, lines * lineHeight};
}

int ButtonAt(const std::vector<Widget>& widgets, int x, int y) {
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
        if (!it->rect.Contains(x, y)) continue;
        switch (it->kind) {
            // A disabled button still stops the tap, so nothing behind it is pressed; texts, bars
            // and boxes let it through.
            case Widget::Kind::Button: return it->enabled ? it->button : -1;
            case Widget::Kind::Panel:
            case Widget::Kind::Screen:
            case Widget::Kind::Overlay:
            case Widget::Kind::Ad: return -1;
            default: break;
        }
    }
    return -1;
}

}  // namespace app::view
