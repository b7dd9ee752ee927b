#include "app/render/Renderer.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>

namespace app::render {

using view::Rect;
using view::Widget;

ShowroomPlaces PlaceShowroom(const view::ShowroomView& show, const std::vector<Widget>& widgets, int width, int height,
                             const view::MeasureText& measure) {
    const Rect stage = show.stage.w > 0 ? show.stage : Rect{0, 80, width, height / 2};
    // The stage's width, at a height y..y+h, between the buttons standing on it there (the
    // arrows at its sides).
    struct Span {
        int left, right;
    };
    auto between = [&](int y, int h) {
        Span span{stage.x, stage.x + stage.w};
        for (const Widget& w : widgets) {
            const Rect r = w.rect;
            if (w.kind != Widget::Kind::Button || r.x >= stage.x + stage.w || stage.x >= r.x + r.w || r.y >= y + h ||
                y >= r.y + r.h)
                continue;
            if (r.centreX() < stage.centreX()) span.left = std::max(span.left, r.x + r.w);
            else span.right = std::min(span.right, r.x);
        }
        return span;
    };
    ShowroomPlaces p;
    const int pillH = 30, inset = 6;
    // A pill holds its coin, its caption and its amount.
    auto pillWidth = [&](const char* caption, int amount) {
        return pillH + measure(caption, ShowroomPlaces::kCaptionSize, 0).w + 6 +
               measure(std::to_string(amount), ShowroomPlaces::kAmountSize, 0).w + 14;
    };
    const int pillW = std::max({96, pillWidth(ShowroomPlaces::kCoinsCaption, show.coins),
                                show.locked ? pillWidth(ShowroomPlaces::kPriceCaption, show.price) : 0});
    // The name at the largest of a few sizes that fits its room.
    auto fit = [&](int room, std::initializer_list<int> sizes) {
        for (int size : sizes)
            if (measure(show.name, size, 0).w <= room) return size;
        return *std::prev(sizes.end());
    };
    if (stage.h >= 140) {
        // A tall stage: the name over the turntable, the balance and price under it.
        const Span top = between(stage.y + 4, 38);
        p.nameSize = fit(top.right - top.left - 2 * inset, {28, 22, 16});
        p.name = {top.left + inset, stage.y + 4, top.right - top.left - 2 * inset, 38};
        const int bottom = stage.y + stage.h - pillH - inset;
        const Span low = between(bottom, pillH);
        p.coins = {low.right - pillW - inset, bottom, pillW, pillH};
        if (show.locked) p.price = {low.left + inset, bottom, pillW, pillH};
        // Too narrow for the two side by side: the price over the balance.
        if (show.locked && p.price.x + pillW + inset > p.coins.x) p.price = {p.coins.x, bottom - pillH - 4, pillW, pillH};
    } else {
        // A short one: the name at its left, the balance and price at its right, the
        // turntable between.
        const Span mid = between(stage.y, stage.h);
        const int room = std::max(0, (mid.right - mid.left) / 2 - 70 - inset);
        p.nameSize = fit(room, {22, 16, 12});
        const view::TextSize t = measure(show.name, p.nameSize, 0);
        p.name = {mid.left + inset, stage.centreY() - t.h / 2, std::min(t.w, room), t.h};
        p.coins = {mid.right - pillW - inset, stage.y + 4, pillW, pillH};
        if (show.locked) p.price = {mid.right - pillW - inset, stage.y + stage.h - pillH - 4, pillW, pillH};
    }
    return p;
}

}  // namespace app::render
