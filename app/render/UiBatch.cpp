/*
 * Turns shapes and texts given in screen pixels into coloured triangles and gathers them into runs
 * to be drawn in order. Shapes go through Triangle and text quads through Glyphs; both end in
 * UiRuns::Add, which decides whether a piece joins an earlier run or begins a new one. A text must
 * have its label placed in the shared atlas first, because the quad's texture coordinates come
 * from that place. When the atlas has no room, atlasFull is raised and the text left out, and the
 * caller has to reset the atlas, clear the batch and lay it out again.
 */
#include "app/render/UiBatch.h"

#include <algorithm>
#include <cmath>

namespace app::render {

namespace {

using view::Rect;

constexpr float kPi = 3.14159265358979f;

}  // namespace

// The piece must hold at least one vertex, as its box starts from the first. A run begins only
// after one of the other kind, so the kinds alternate and the search below looks at two runs at
// most.
void UiRuns::Add(bool text, std::initializer_list<UiVertex> piece) {
    glm::vec2 low(piece.begin()->x, piece.begin()->y), high = low;
    for (const UiVertex& v : piece) {
        low = glm::min(low, glm::vec2(v.x, v.y));
        high = glm::max(high, glm::vec2(v.x, v.y));
    }
    // Tested against the run's whole box, so a piece lying in a gap between a run's shapes still
    // counts as overlapping: that costs a draw call but never the order. Boxes that only touch at
    // an edge do not overlap.
    auto overlaps = [&](const UiRun& run) {
        return low.x < run.high.x && run.low.x < high.x && low.y < run.high.y && run.low.y < high.y;
    };
    // The last run of its kind, if no run after it (all of the other kind) overlaps the piece.
    UiRun* into = nullptr;
    for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
        if (run->text == text) {
            into = &*run;
            break;
        }
        if (overlaps(*run)) break;
    }
    if (!into) {
        runs_.push_back({text, {}, low, high});
        into = &runs_.back();
    }
    into->vertices.insert(into->vertices.end(), piece);
    into->low = glm::min(into->low, low);
    into->high = glm::max(into->high, high);
}

std::size_t UiRuns::VertexCount() const {
    std::size_t n = 0;
    for (const UiRun& run : runs_) n += run.vertices.size();
    return n;
}

void UiBatch::Clear() {
    runs.Clear();
    atlasFull = false;
}

void UiBatch::Triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, Colour ca, Colour cb, Colour cc) {
    runs.Add(false, {{a.x, a.y, 0, 0, ca.r, ca.g, ca.b, ca.a},
                     {b.x, b.y, 0, 0, cb.r, cb.g, cb.b, cb.a},
                     {c.x, c.y, 0, 0, cc.r, cc.g, cc.b, cc.a}});
}

void UiBatch::Fill(float x, float y, float w, float h, Colour top, Colour bottom) {
    Triangle({x, y}, {x + w, y}, {x + w, y + h}, top, top, bottom);
    Triangle({x, y}, {x + w, y + h}, {x, y + h}, top, bottom, bottom);
}

void UiBatch::Round(Rect r, float radius, Colour top, Colour bottom, float from) {
    // In compact triangles (a cross of three quads and a fan round each corner's centre),
    // not in wedges from the middle: a software rasteriser walks every triangle's box.
    const float rr = std::max(0.0f, std::min({radius, float(r.w) / 2, float(r.h) / 2}));
    // For a rectangle at y 103, 40 high, with radius 14 and `from` 126: 126 lies under the top
    // corners' end at 117, so the middle quad runs from 126 to 143, the side quads from 126 to
    // 129, and only the bottom corners are added.
    const float x0 = float(r.x), y0 = float(r.y), x1 = float(r.x + r.w), y1 = float(r.y + r.h);
    // Cut at `from`: the top corners left out, the quads begun there.
    const bool cut = from > y0 + rr;
    const float middleTop = cut ? std::min(from, y1 - rr) : y0, sideTop = cut ? middleTop : y0 + rr;
    auto quad = [&](float ax, float ay, float bx, float by) {
        // The side quads have no height when the radius is half the rectangle's height, as in a
        // pill, or when the cut reaches the bottom corners.
        if (by <= ay) return;
        const Colour upper = At(r, ay, top, bottom), lower = At(r, by, top, bottom);
        Triangle({ax, ay}, {bx, ay}, {bx, by}, upper, upper, lower);
        Triangle({ax, ay}, {bx, by}, {ax, by}, upper, lower, lower);
    };
    quad(x0 + rr, middleTop, x1 - rr, y1);
    quad(x0, sideTop, x0 + rr, y1 - rr);
    quad(x1 - rr, sideTop, x1, y1 - rr);
    const auto outline = Outline(r, radius);  // each corner's arc in turn, from the top right
    // In the order Outline walks them, so that corner c is the centre of the c-th arc.
    const glm::vec2 corners[4] = {{x1 - rr, y0 + rr}, {x1 - rr, y1 - rr}, {x0 + rr, y1 - rr}, {x0 + rr, y0 + rr}};
    const std::size_t arc = outline.size() / 4;
    for (std::size_t c = 0; c < 4; ++c) {
        if (cut && (c == 0 || c == 3)) continue;
        const Colour centre = At(r, corners[c].y, top, bottom);
        // Stops one point short of the arc's end: six points give five triangles, and none reaches
        // over to the next corner's arc.
        for (std::size_t i = c * arc; i + 1 < (c + 1) * arc; ++i)
            Triangle(corners[c], outline[i], outline[i + 1], centre, At(r, outline[i].y, top, bottom),
                     At(r, outline[i + 1].y, top, bottom));
    }
}

void UiBatch::RoundOutline(Rect r, float radius, float thickness, Colour c) {
    const auto outer = Outline(r, radius);
    const Rect in{r.x, r.y, r.w, r.h};
    const auto inner = Outline(in, radius, thickness);
    // Both outlines have the same number of points in the same order, so points of equal index
    // face each other. The straight sides come from joining one arc's last point to the next arc's
    // first, and the modulo closes the loop.
    for (std::size_t i = 0; i < outer.size(); ++i) {
        const std::size_t j = (i + 1) % outer.size();
        Triangle(outer[i], outer[j], inner[j], c, c, c);
        Triangle(outer[i], inner[j], inner[i], c, c, c);
    }
}

void UiBatch::Circle(glm::vec2 c, float radius, Colour inside, Colour rim, int segments) {
    for (int i = 0; i < segments; ++i) {
        const float a0 = 2 * kPi * float(i) / float(segments), a1 = 2 * kPi * float(i + 1) / float(segments);
        Triangle(c, c + radius * glm::vec2(std::cos(a0), std::sin(a0)), c + radius * glm::vec2(std::cos(a1), std::sin(a1)),
                 inside, rim, rim);
    }
}

void UiBatch::Ring(glm::vec2 c, float radius, float thickness, Colour colour, int segments) {
    for (int i = 0; i < segments; ++i) {
        const float a0 = 2 * kPi * float(i) / float(segments), a1 = 2 * kPi * float(i + 1) / float(segments);
        const glm::vec2 d0(std::cos(a0), std::sin(a0)), d1(std::cos(a1), std::sin(a1));
        const float r0 = radius - thickness;
        Triangle(c + radius * d0, c + radius * d1, c + r0 * d1, colour, colour, colour);
        Triangle(c + radius * d0, c + r0 * d1, c + r0 * d0, colour, colour, colour);
    }
}

void UiBatch::Line(glm::vec2 a, glm::vec2 b, float thickness, Colour c) {
    const glm::vec2 d = b - a;
    const float len = glm::length(d);
    // Two equal points have no direction; dividing by their distance would give NaN corners.
    if (len <= 0) return;
    // Half the thickness, at right angles to the line: from (0, 0) to (10, 0) at thickness 4 it is
    // (0, 2), so the quad spans y from -2 to 2.
    const glm::vec2 n = glm::vec2(-d.y, d.x) / len * (thickness / 2);
    Triangle(a + n, b + n, b - n, c, c, c);
    Triangle(a + n, b - n, a - n, c, c, c);
}

void UiBatch::Text(const std::string& text, int size, Rect area, Colour colour, int wrap, bool shadow) {
    TextAtlas::Label* label = atlas_.Get(text, size, wrap);
    if (!label || label->w == 0) return;
    // Whole pixels keep the label's texels on the screen's pixels, so it stays sharp. A label 31
    // wide in an area at x 10, 100 wide, gets 10 + 34.5, rounded to 45. The place is taken from
    // the plain label, so the larger shadowed one does not shift the letters.
    const float x = std::round(float(area.x) + float(area.w - label->w) / 2);
    const float y = std::round(float(area.y) + float(area.h - label->h) / 2);
    // An opaque text's shadow comes in its label, one quad; a see-through one's is a quad of
    // its own under it.
    if (shadow && colour.a >= 1.0f) {
        label = atlas_.Get(text, size, wrap, true);
        shadow = false;
    }
    if (!atlas_.Place(*label)) {
        atlasFull = true;
        return;
    }
    if (label->ax < 0) return;
    if (shadow)
        Glyphs(*label, x + float(kTextShadowOffset.x), y + float(kTextShadowOffset.y),
               {0, 0, 0, colour.a * kTextShadowStrength});
    Glyphs(*label, x, y, colour);
}

void UiBatch::TextAt(const std::string& text, int size, float x, float y, Colour colour) {
    TextAtlas::Label* label = atlas_.Get(text, size, 0);
    if (!label || label->w == 0) return;
    if (!atlas_.Place(*label)) {
        atlasFull = true;
        return;
    }
    if (label->ax < 0) return;
    Glyphs(*label, std::round(x), std::round(y), colour);
}

void UiBatch::Glyphs(const TextAtlas::Label& l, float x, float y, Colour c) {
    const float s = 1.0f / kAtlasSize;
    // Pixels in the atlas to texture coordinates 0..1: a label at ax 512, 128 wide, spans u from
    // 0.25 to 0.3125.
    const float u0 = float(l.ax) * s, v0 = float(l.ay) * s, u1 = float(l.ax + l.w) * s, v1 = float(l.ay + l.h) * s;
    const float x1 = x + float(l.w), y1 = y + float(l.h);
    runs.Add(true, {{x, y, u0, v0, c.r, c.g, c.b, c.a},
                    {x1, y, u1, v0, c.r, c.g, c.b, c.a},
                    {x1, y1, u1, v1, c.r, c.g, c.b, c.a},
                    {x, y, u0, v0, c.r, c.g, c.b, c.a},
                    {x1, y1, u1, v1, c.r, c.g, c.b, c.a},
                    {x, y1, u0, v1, c.r, c.g, c.b, c.a}});
}

Colour UiBatch::Lerp(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Colour UiBatch::At(Rect r, float y, Colour top, Colour bottom) {
    // The shade depends on the height within the full rectangle, so parts drawn separately meet
    // without a step: y 110 in a rectangle at 100, 40 high, is a quarter of the way. A rectangle
    // without height takes the top colour.
    return Lerp(top, bottom, r.h > 0 ? std::clamp((y - float(r.y)) / float(r.h), 0.0f, 1.0f) : 0.0f);
}

std::vector<glm::vec2> UiBatch::Outline(Rect r, float radius, float inset) {
    radius = std::min({radius, float(r.w) / 2, float(r.h) / 2});
    const float x0 = float(r.x) + inset, y0 = float(r.y) + inset, x1 = float(r.x + r.w) - inset,
                y1 = float(r.y + r.h) - inset;
    // The radius shrinks by as much as the edges move in, which keeps the arcs' centres where they
    // were: radius 16 with inset 2 gives 14 round the same centre. An inset beyond the radius
    // leaves square corners, their six points falling together.
    const float rr = std::max(0.0f, radius - inset);
    std::vector<glm::vec2> pts;
    const glm::vec2 corners[4] = {{x1 - rr, y0 + rr}, {x1 - rr, y1 - rr}, {x0 + rr, y1 - rr}, {x0 + rr, y0 + rr}};
    constexpr int kSteps = 5;
    for (int c = 0; c < 4; ++c) {
        // With y pointing down, -90 degrees is up, so the first arc runs from the top to the right
        // and the walk goes clockwise on the screen.
        const float start = -kPi / 2 + float(c) * kPi / 2;
        for (int i = 0; i <= kSteps; ++i) {
            const float a = start + (kPi / 2) * float(i) / kSteps;
            pts.push_back(corners[c] + rr * glm::vec2(std::cos(a), std::sin(a)));
        }
    }
    return pts;
}

}  // namespace app::render
