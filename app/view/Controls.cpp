/*
 * Places the on-screen driving controls from the window's size alone, then runs that same
 * placement again to test whether a panel lies over any of them, so the test always matches the
 * layout.
 */
#include "app/view/Controls.h"

#include <algorithm>

namespace app::view {

ControlsLayout LayoutControls(ControlsKind kind, int width, int height) {
    using K = ControlsKind;
    // Sized for a thumb on a phone held sideways, growing with the window.
    const float s = std::max(0.6f, static_cast<float>(std::min(width, height)) / 720.0f);
    // Truncates to whole pixels; the scale stops shrinking once the shorter side is under 432, so
    // a tiny window can push controls past its edges.
    auto px = [s](int v) { return static_cast<int>(static_cast<float>(v) * s); };
    const int margin = px(24), gap = px(16);
    ControlsLayout l;
    // False for touch buttons although they get accelerate and brake rectangles too, so test
    // pedals or arrows before using those two.
    l.pedals = kind != K::TouchButtons && kind != K::Joystick;
    l.arrows = kind == K::TouchButtons;
    l.wheel = kind == K::SteeringWheel;
    l.stick = kind == K::Joystick;
    if (kind == K::TouchButtons || l.pedals) {
        l.accelerate = {width - margin - px(110), height - margin - px(170), px(110), px(170)};
        // Shorter than accelerate but level with its bottom edge: at 1280x720 accelerate is at
        // 1146,526 and brake at 1020,576, both ending at 696.
        l.brake = {l.accelerate.x - gap - px(110), height - margin - px(120), px(110), px(120)};
    }
    if (l.arrows) {
        l.left = {margin, height - margin - px(120), px(120), px(120)};
        l.right = {margin + px(120) + gap, l.left.y, px(120), px(120)};
    }
    if (l.wheel) {
        l.wheelRadius = px(130);
        l.wheelX = margin + l.wheelRadius;
        l.wheelY = height - margin - l.wheelRadius;
    }
    if (l.stick) {
        l.stickRadius = px(100);
        l.stickX = margin + l.stickRadius + px(20);
        l.stickY = height - margin - l.stickRadius - px(20);
    }
    return l;
}

bool ControlsCovered(const std::vector<Widget>& widgets, ControlsKind kind, int width, int height) {
    const ControlsLayout l = LayoutControls(kind, width, height);
    std::vector<Rect> parts;
    if (l.pedals || l.arrows) parts.insert(parts.end(), {l.accelerate, l.brake});
    if (l.arrows) parts.insert(parts.end(), {l.left, l.right});
    // The round wheel is tested as its bounding square, so a panel over just a corner counts.
    if (l.wheel) parts.push_back({l.wheelX - l.wheelRadius, l.wheelY - l.wheelRadius, 2 * l.wheelRadius, 2 * l.wheelRadius});
    if (l.stick) parts.push_back({l.stickX - l.stickRadius, l.stickY - l.stickRadius, 2 * l.stickRadius, 2 * l.stickRadius});
    for (const Widget& w : widgets) {
        if (w.kind != Widget::Kind::Panel) continue;
        // Strict comparisons: rectangles that only share an edge do not overlap.
        for (const Rect& r : parts)
            if (r.x < w.rect.x + w.rect.w && w.rect.x < r.x + r.w && r.y < w.rect.y + w.rect.h && w.rect.y < r.y + r.h)
                return true;
    }
    return false;
}

}  // namespace app::view
