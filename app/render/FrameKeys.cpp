/*
 * Folds the values that decide a picture into one 64-bit number, so that a caller can compare two
 * numbers instead of two pictures. Each value is xored in and the sum multiplied by a prime, which
 * makes the order of the values count. Floats are rounded to a fixed step first, so that tiny
 * jitter does not force a new drawing.
 */
#include "app/render/FrameKeys.h"

#include <cmath>
#include <string>

namespace app::render {

using view::Rect;
using view::Widget;

// Floats count in hundredths here: a position of 1.234 enters as 123, and so does 1.233. The
// terrain enters as its address and its version, so a change made in place shows only through the
// version.
std::uint64_t StillKey(const view::WorldView& world, int width, int height) {
    std::uint64_t h = 1469598103934665603ULL;
    auto add = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
    auto addFloat = [&](float f) { add(std::uint64_t(std::int64_t(std::lround(f * 100.0f)))); };
    add(reinterpret_cast<std::uintptr_t>(world.terrain));
    add(world.terrainVersion);
    add(std::uint64_t(width) << 32 | std::uint64_t(height));
    add(std::uint64_t(world.landscape));
    add(world.objects.size());
    add(std::uint64_t(world.player.style));
    for (float f : {world.player.position.x, world.player.position.y, world.player.position.z, world.player.rotation.x,
                    world.player.rotation.y, world.player.rotation.z, world.player.rotation.w})
        addFloat(f);
    return h;
}

// Hashes the widgets whose index picked accepts and, with extras, what lies over them. A new field
// that changes the drawing has to be added here, or a stale picture stays up.
std::uint64_t UiKey(const view::ViewModel& m, const std::function<bool(std::size_t)>& picked, bool extras) {
    std::uint64_t h = 1099511628211ULL;
    auto add = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
    auto addText = [&](const std::string& t) { add(std::hash<std::string>{}(t)); };
    auto addRect = [&](Rect r) {
        // The step through uint32 stops a negative coordinate from spreading its sign bits over
        // the other half of the word.
        add(std::uint64_t(std::uint32_t(r.x)) << 32 | std::uint32_t(r.y));
        add(std::uint64_t(std::uint32_t(r.w)) << 32 | std::uint32_t(r.h));
    };
    auto addFloat = [&](float f) { add(std::uint64_t(std::int64_t(std::lround(f * 1000.0f)))); };
    for (std::size_t i = 0; i < m.widgets.size(); ++i) {
        if (!picked(i)) continue;
        const Widget& w = m.widgets[i];
        add(std::uint64_t(w.kind) | std::uint64_t(w.fontSize) << 8 | std::uint64_t(w.enabled) << 40 |
            std::uint64_t(w.locked) << 41 | std::uint64_t(w.selected) << 42);
        addRect(w.rect);
        addText(w.label);
        addText(w.detail);
        addFloat(w.fill);
    }
    if (!extras) return h;
    for (const view::ControlView& c : m.controls) {
        add(std::uint64_t(c.kind) | std::uint64_t(c.pressed) << 8);
        addRect(c.rect);
        addText(c.label);
        addFloat(c.value);
        addFloat(c.valueY);
    }
    addText(m.toast);
    addFloat(m.toastAlpha);
    addFloat(m.hud.hit);
    addFloat(m.hud.hitAge);
    add(std::uint64_t(m.hud.shown) | std::uint64_t(m.debugger.shown) << 1);
    if (m.hud.shown) {
        add(std::uint64_t(m.hud.level) << 32 | std::uint64_t(std::uint32_t(m.hud.ticks)));
        add(std::uint64_t(m.hud.maxTicks));
        // Rounded to whole km/h, so 87.2 and 87.4 give the same key.
        addFloat(std::round(m.hud.speedKmh));
        addRect(m.hud.speedRect);
    }
    if (m.debugger.shown) {
        addText(m.debugger.title);
        for (const view::DebuggerView::Row& row : m.debugger.rows)
            for (const std::string* t : {&row.unit, &row.format, &row.state, &row.lastEvent}) addText(*t);
    }
    return h;
}

}  // namespace app::render
