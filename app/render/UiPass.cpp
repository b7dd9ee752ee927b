/*
 * Draws the UI of a view model over the frame: Draw lays the picked widgets, and with `extras` the
 * showroom's lettering, driving controls and messages, into a UiBatch, then Flush uploads the
 * vertices and issues one draw call per run. Lay's order is the painting order, so what is laid
 * later covers what came before. The atlas is shared by measuring and drawing, which keeps sizes
 * worked out for the layout true to what is drawn. If it fills up while laying out, the whole
 * batch is laid out a second time on an emptied atlas. Needs a current GL context from
 * construction to destruction.
 */
#include "app/render/UiPass.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace app::render {

namespace {

using view::Rect;
using view::Widget;

constexpr float kPi = 3.14159265358979f;

// The colours of the UI: warm orange buttons on dark glassy panels.
constexpr Colour kWhite = Rgba(245, 245, 245);
constexpr Colour kMuted = Rgba(176, 180, 188);
constexpr Colour kPanelTop = Rgba(28, 32, 42, 232), kPanelBottom = Rgba(16, 18, 26, 240);
constexpr Colour kButtonTop = Rgba(255, 160, 40), kButtonBottom = Rgba(226, 98, 18);
constexpr Colour kButtonOff = Rgba(86, 90, 100), kButtonOffBottom = Rgba(64, 67, 76);
constexpr Colour kGold = Rgba(255, 206, 64);

}  // namespace

// Both programs share one vertex shader, and so one vertex layout. The buffer gets no storage
// here; Flush allocates it once it knows how much is needed.
UiPass::UiPass(const std::string& header, const std::string& fontPath, std::string& error) {
    shapes = Link(header, kUiVertex, kUiShapeFragment, error);
    text = Link(header, kUiVertex, kUiTextFragment, error);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &buffer);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableVertexAttribArray(0);
    // These offsets follow UiVertex's fields, with the position at byte 0, the atlas coordinates
    // at 8, the colour at 16 and 32 bytes to a vertex, and must change with them. Each call also
    // ties the buffer bound at that moment to the vertex array.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(4 * sizeof(float)));
    glBindVertexArray(0);
    atlas = std::make_unique<TextAtlas>(fontPath);
}

UiPass::~UiPass() {
    atlas.reset();
    mono.reset();
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &buffer);
    Free(shapes);
    Free(text);
}

void UiPass::NextFrame() { atlas->NextFrame(); }

view::TextSize UiPass::Measure(const std::string& text, int size, int wrap) { return atlas->Measure(text, size, wrap); }

void UiPass::Draw(const view::ViewModel& m, const Picked& picked, bool extras, FrameStats& stats) {
    UiBatch batch(*atlas);
    Lay(batch, m, picked, extras);
    if (batch.atlasFull) {
        // The atlas ran out of room: start it over and lay this batch out again.
        atlas->Reset();
        // The vertices laid so far carry atlas places from before the reset, so none of them can
        // be kept. Clear also lowers atlasFull. The second layout is drawn as it comes: a label
        // that still finds no room is left out.
        batch.Clear();
        Lay(batch, m, picked, extras);
    }
    Flush(batch, m.width, m.height, stats);
}

void UiPass::Lettering(UiBatch& b, const view::ViewModel& m) {
    // The showroom's vehicle: its name over the turntable, its price while it is locked,
    // and the player's coin balance, where PlaceShowroom puts them (the giveaway's stage
    // shows the vehicle alone).
    if (!m.showroom.shown || m.showroom.offer) return;
    {
        // A coin in the square at the pill's left end, then the caption, then the amount in what
        // remains. For a pill at x 100, 160 wide and 30 high, with a caption 40 wide, the amount
        // starts at 100 + 30 + 40 + 6 = 176 and has 76 pixels, 8 short of the pill's end.
        auto coinPill = [&](Rect pill, const char* caption, const std::string& amount, Colour text) {
            b.Round(pill, float(pill.h) / 2, Rgba(14, 16, 22, 210), Rgba(8, 10, 14, 230));
            const float r = float(pill.h) * 0.3f;
            b.Circle({float(pill.x) + float(pill.h) / 2, float(pill.centreY())}, r, kGold, Rgba(220, 150, 20));
            const int captionW = atlas->Measure(caption, ShowroomPlaces::kCaptionSize, 0).w;
            // The area is exactly as wide as the caption measures, so centring it there amounts to
            // aligning it left, right after the coin.
            b.Text(caption, ShowroomPlaces::kCaptionSize, {pill.x + pill.h, pill.y, captionW, pill.h}, kMuted, 0, false);
            const int at = pill.x + pill.h + captionW + 6;
            b.Text(amount, ShowroomPlaces::kAmountSize, {at, pill.y, pill.x + pill.w - 8 - at, pill.h}, text);
        };
        // The places are worked out with the atlas's own measuring, at the sizes the texts are
        // then drawn in, so the lettering fits the room it is given.
        const ShowroomPlaces places = PlaceShowroom(
            m.showroom, m.widgets, m.width, m.height,
            [this](const std::string& text, int size, int wrap) { return atlas->Measure(text, size, wrap); });
        b.Text(m.showroom.name, places.nameSize, places.name, kWhite);
        coinPill(places.coins, ShowroomPlaces::kCoinsCaption, std::to_string(m.showroom.coins), kWhite);
        // A price place without width means there is no price to show.
        if (places.price.w > 0)
            coinPill(places.price, ShowroomPlaces::kPriceCaption, std::to_string(m.showroom.price), kGold);
    }
}

void UiPass::Lay(UiBatch& b, const view::ViewModel& m, const Picked& picked, bool extras) {
    // Over the showroom's stage, its lettering comes first: what lies over the stage later in
    // the list (an overlay, a panel, an ad) lies over the lettering too.
    if (extras) Lettering(b, m);
    // `picked` is asked by the widget's index in the model's list, and the list's order decides
    // which widget lies over which.
    for (std::size_t i = 0; i < m.widgets.size(); ++i)
        if (picked(i)) Widget(b, m.widgets[i]);
    if (!extras) return;
    // The order from here on matters: a toast covers the controls and the hit's red, and the
    // debugger's sheet covers them all.
    if (m.hud.shown && m.hud.speedRect.w > 0) Speed(b, m.hud);
    for (const view::ControlView& c : m.controls) Control(b, c);
    if (m.hud.hit > 0) Hit(b, m);
    if (!m.toast.empty()) Toast(b, m);
    if (m.debugger.shown) Debugger(b, m);
}

void UiPass::Widget(UiBatch& b, const view::Widget& w) {
    const Rect r = w.rect;
    switch (w.kind) {
        case Widget::Kind::Screen:
            b.Fill(float(r.x), float(r.y), float(r.w), float(r.h), Rgba(44, 36, 30), Rgba(16, 14, 14));
            break;
        case Widget::Kind::Overlay:
            b.Fill(r, Rgba(0, 0, 0, 150));
            break;
        case Widget::Kind::Panel:
            // The shadow is the panel's own shape moved 2 right and 5 down. It has to be laid
            // first, and as the panel is slightly see-through, it also darkens it a little.
            b.Round({r.x + 2, r.y + 5, r.w, r.h}, 16, Rgba(0, 0, 0, 90), Rgba(0, 0, 0, 90));
            b.Round(r, 16, kPanelTop, kPanelBottom);
            b.RoundOutline(r, 16, 2, Rgba(255, 255, 255, 40));
            break;
        case Widget::Kind::Button:
            Button(b, w);
            break;
        case Widget::Kind::Text:
            b.Text(w.label, w.fontSize, r, kWhite, r.w);
            break;
        case Widget::Kind::Rating:
            b.Text(w.label, w.fontSize, r, kGold, r.w);
            break;
        case Widget::Kind::Bar:
            Bar(b, w);
            break;
        case Widget::Kind::Tick:
            // A dark plate that shows one pixel at either side and three below the tick.
            b.Round({r.x - 1, r.y + 1, r.w + 2, r.h + 2}, 6, Rgba(0, 0, 0, 120), Rgba(0, 0, 0, 120));
            b.Round(r, 5, Rgba(255, 92, 80), Rgba(200, 30, 36));
            break;
        case Widget::Kind::Lock:
            b.Round(r, 8, Rgba(70, 56, 20, 220), Rgba(50, 40, 14, 220));
            // Wrapped 6 pixels narrower than the box, which leaves 3 free at either side of a full
            // line.
            b.Text(w.label, w.fontSize, r, kGold, r.w - 6);
            break;
        case Widget::Kind::Box:
            b.Round(r, 8, Rgba(20, 24, 32, 170), Rgba(12, 14, 20, 190));
            b.Text(w.label, w.fontSize, r, Rgba(220, 222, 228), r.w - 6);
            break;
        case Widget::Kind::Ad:
            Ad(b, w);
            break;
    }
}

void UiPass::Button(UiBatch& b, const view::Widget& w) {
    const Rect r = w.rect;
    // A locked button looks the same as a disabled one; the badge further down is what tells them
    // apart.
    const bool live = w.enabled && !w.locked;
    const float radius = std::min(14.0f, float(r.h) / 2);
    // Its shadow shows only under its bottom corners: the face over the rest is opaque.
    b.Round({r.x, r.y + 3, r.w, r.h}, radius, Rgba(0, 0, 0, 110), Rgba(0, 0, 0, 110), float(r.y + r.h) - radius);
    // Opaque in both states, which the cut shadow under it relies on: a see-through face would
    // show where the shadow stops.
    b.Round(r, radius, live ? kButtonTop : kButtonOff, live ? kButtonBottom : kButtonOffBottom);
    // A gloss over the upper half, fading downwards. On a button 40 high it is 18 high, so Round
    // reduces its radius from 12 to 9.
    b.Round({r.x + 4, r.y + 2, r.w - 8, r.h / 2 - 2}, radius - 2, Rgba(255, 255, 255, 46),
            Rgba(255, 255, 255, 8));
    // The ring's outer edge is 4 pixels outside the button and its inner edge 1 pixel outside, so
    // a thin gap stays between them; the radius grows by the same 4 to keep the corners
    // concentric.
    if (w.selected) b.RoundOutline({r.x - 4, r.y - 4, r.w + 8, r.h + 8}, radius + 4, 3, kGold);
    const view::LabelPlace place = view::PlaceLabel(w);
    if (w.detail.empty()) {
        b.Text(w.label, w.fontSize, place.room, live ? kWhite : kMuted, place.wrap);
    } else {
        LabelAndDetail(b, w, place, live);
    }
    // A badge without width means the button has none. It comes last, over the face and the label.
    if (const Rect badge = view::LockBadge(w); badge.w > 0) {
        b.Round({badge.x, badge.y + 1, badge.w, badge.h}, 5, Rgba(0, 0, 0, 90), Rgba(0, 0, 0, 90));
        b.Round(badge, 5, kGold, kGold);
        b.Text("LOCK", 8, badge, Rgba(40, 30, 10), 0, false);
    }
}

void UiPass::LabelAndDetail(UiBatch& b, const view::Widget& w, const view::LabelPlace& place, bool live) {
    const Rect r = w.rect;
    // The label in the upper part, the detail's lines under it, as large as fits.
    const int labelH = r.h * 9 / 20;
    // The font size is held to the height of the label's part, and the label is not wrapped here,
    // as a second line would run into the detail.
    b.Text(w.label, std::min(w.fontSize, labelH), place.room, live ? kWhite : kMuted);
    const Rect below{r.x + 3, r.y + labelH, r.w - 6, r.h - labelH - 2};
    const int lines = 1 + int(std::count(w.detail.begin(), w.detail.end(), '\n'));
    // Starts from the size the height allows, between 7 and 12. A button 60 high leaves 60 - 27 -
    // 2 = 31 pixels for the detail: two lines give 14, held to 12, and three give 9. The loop
    // below then lowers it until the widest line fits.
    int size = std::max(7, std::min(12, below.h / lines - 1));
    auto widest = [&](int at) {
        int most = 0;
        std::size_t from = 0;
        while (from <= w.detail.size()) {
            // Without a further line break, find gives npos, which min turns into the text's end;
            // `from` then steps past the end and the loop stops. An empty last line is measured
            // too, and does no harm to the maximum.
            const std::size_t to = std::min(w.detail.find('\n', from), w.detail.size());
            most = std::max(most, atlas->Measure(w.detail.substr(from, to - from), at, 0).w);
            from = to + 1;
        }
        return most;
    };
    while (size > 7 && widest(size) > below.w) --size;
    // At size 7 a line may still be too wide, and the wrap width then breaks it.
    b.Text(w.detail, size, below, kGold, below.w);
}

void UiPass::Bar(UiBatch& b, const view::Widget& w) {
    const Rect r = w.rect;
    const int labelWidth = w.label.empty() ? 0 : r.w * 3 / 10;
    // With a caption, a widget 200 wide gives it 60 pixels and the bar 140; without one the bar
    // takes the full width.
    const Rect bar{r.x + labelWidth, r.y + 6, r.w - labelWidth, r.h - 12};
    if (!w.label.empty()) {
        // The caption's size is what fits beside the bar.
        const int size = atlas->Measure(w.label, 13, 0).w <= labelWidth - 8 ? 13 : 10;
        b.Text(w.label, size, {r.x, r.y, labelWidth - 8, r.h}, kMuted);
    }
    b.Round(bar, float(bar.h) / 2, Rgba(50, 54, 64), Rgba(40, 44, 52));
    const int fill = int(std::lround(float(bar.w) * std::clamp(w.fill, 0.0f, 1.0f)));
    // A fill of one or two pixels is skipped. For short fills Round limits the radius to half
    // their width, so they come out as a narrow rounded sliver and not wider than the value.
    if (fill > 2) b.Round({bar.x, bar.y, fill, bar.h}, float(bar.h) / 2, Rgba(140, 226, 96), Rgba(70, 170, 60));
    if (w.marked) {
        // The finish at the end, the vehicle's place a light knob on the bar.
        const int flag = bar.h + 4;
        // Ends flush with the bar's right end and stands out 2 pixels above and below it.
        b.Round({bar.x + bar.w - flag / 2, bar.y - 2, flag / 2, flag}, 2, Rgba(245, 245, 245), Rgba(200, 200, 200));
        const int knob = bar.h + 8;
        // Centred on the fill's end, so half of it reaches past the bar at either extreme. Laid
        // after the finish, it covers it on arrival.
        b.Round({bar.x + fill - knob / 2, bar.y - 4, knob, knob}, float(knob) / 2, Rgba(255, 255, 255),
                Rgba(225, 225, 225));
    }
}

void UiPass::Ad(UiBatch& b, const view::Widget& w) {
    const Rect r = w.rect;
    const bool fullScreen = w.fullScreen;
    if (fullScreen) {
        // Its name across the middle (wrapped on a narrow window), a note under it.
        const view::LabelPlace place = view::PlaceLabel(w);
        // Measured with the wrap it is drawn with, so a name broken into more lines pushes the
        // note down: one 60 high puts the note's area 30 + 12 = 42 pixels below the middle.
        const int nameH = atlas->Measure(w.label, w.fontSize, place.wrap).h;
        b.Fill(float(r.x), float(r.y), float(r.w), float(r.h), Rgba(20, 22, 30), Rgba(6, 6, 10));
        b.Text(w.label, w.fontSize, place.room, kWhite, place.wrap);
        b.Text("simulated ad; it closes by itself", 16, {r.x, r.centreY() + nameH / 2 + 12, r.w, 24}, kMuted,
               std::max(0, r.w - 32));
    } else {
        b.Fill(float(r.x), float(r.y), float(r.w), float(r.h), Rgba(250, 236, 170), Rgba(236, 208, 110));
        b.Text(w.label, w.fontSize, r, Rgba(40, 32, 10), 0, false);
        // Laid after the name, so the mark stays readable when a long name, which is not wrapped
        // here, runs under it.
        b.Round({r.x + 6, r.y + 6, 26, 16}, 4, Rgba(40, 32, 10), Rgba(40, 32, 10));
        b.Text("AD", 10, {r.x + 6, r.y + 6, 26, 16}, Rgba(250, 236, 170), 0, false);
    }
}

// The speed, bottom centre, while driving.
void UiPass::Speed(UiBatch& b, const view::HudView& hud) {
    const Rect pill = hud.speedRect;
    b.Round(pill, 22, Rgba(14, 16, 22, 190), Rgba(8, 10, 14, 210));
    b.Text(std::to_string(int(std::lround(hud.speedKmh))), 28, {pill.x, pill.y + 2, pill.w, 34}, kWhite);
    b.Text("km/h", 12, {pill.x, pill.y + 34, pill.w, 18}, kMuted, 0, false);
}

// An on-screen driving control.
void UiPass::Control(UiBatch& b, const view::ControlView& c) {
    const Rect r = c.rect;
    const glm::vec2 centre(float(r.x) + float(r.w) / 2, float(r.y) + float(r.h) / 2);
    // Half the shorter side, so round controls stay inside a rectangle that is not square.
    const float radius = float(std::min(r.w, r.h)) / 2;
    const Colour face = c.pressed ? Rgba(255, 170, 60, 220) : Rgba(20, 22, 30, 150);
    switch (c.kind) {
        case view::ControlView::Kind::Pedal:
            b.Round(r, 14, face, c.pressed ? Rgba(220, 110, 30, 230) : Rgba(10, 12, 18, 170));
            // Three grooves at the quarters of the height: 20, 40 and 60 pixels down on a pedal 80
            // high. They come before the label so that it lies over them.
            for (int i = 1; i <= 3; ++i)
                b.Line({float(r.x + 10), float(r.y) + float(r.h) * float(i) / 4.0f},
                       {float(r.x + r.w - 10), float(r.y) + float(r.h) * float(i) / 4.0f}, 3, Rgba(255, 255, 255, 40));
            b.Text(c.label, 16, r, kWhite);
            break;
        case view::ControlView::Kind::Arrow:
            b.Circle(centre, radius, face, c.pressed ? Rgba(220, 110, 30, 230) : Rgba(10, 12, 18, 170));
            b.Text(c.label, 26, r, kWhite);
            break;
        case view::ControlView::Kind::Wheel: {
            const float turn = std::clamp(c.value, -1.0f, 1.0f) * kPi * 0.75f;  // a full turn is 135 degrees
            b.Ring(centre, radius, radius * 0.18f, Rgba(30, 32, 38, 220));
            // With y pointing down these are straight up, lower right and lower left, 120 degrees
            // apart; adding a positive turn moves them clockwise.
            for (float spoke : {-kPi / 2, kPi / 6, 5 * kPi / 6}) {
                const float a = spoke + turn;
                b.Line(centre, centre + radius * 0.85f * glm::vec2(std::cos(a), std::sin(a)), radius * 0.14f,
                       Rgba(30, 32, 38, 220));
            }
            // Laid last to cover the place where the spokes meet.
            b.Circle(centre, radius * 0.22f, Rgba(255, 160, 40), Rgba(226, 98, 18));
            break;
        }
        case view::ControlView::Kind::Stick: {
            b.Circle(centre, radius, Rgba(20, 22, 30, 120), Rgba(10, 12, 18, 170));
            b.Ring(centre, radius, 3, Rgba(255, 255, 255, 60));
            // Along one axis the knob's centre travels 0.6 of the radius, and with its own 0.38 it
            // stays just inside the ring. A positive valueY moves it down the screen.
            const glm::vec2 knob = centre + radius * 0.6f * glm::vec2(std::clamp(c.value, -1.0f, 1.0f),
                                                                      std::clamp(c.valueY, -1.0f, 1.0f));
            b.Circle(knob, radius * 0.38f, Rgba(255, 170, 60, 230), Rgba(220, 110, 30, 230));
            break;
        }
    }
}

// A hit: red creeping in from the screen's edges and the lost tick breaking in two, both
// fading as the moment passes.
void UiPass::Hit(UiBatch& b, const view::ViewModel& m) {
    const float hit = std::clamp(m.hud.hit, 0.0f, 1.0f);
    // The clear end is the same red with no opacity, so that only the opacity changes across a
    // band; blending towards another colour would tint its middle. At hit 0.5 the edge's alpha is
    // 85.
    const Colour red = Rgba(230, 20, 16, int(170 * hit)), clear = Rgba(230, 20, 16, 0);
    const float w = float(m.width), h = float(m.height), band = std::min(w, h) * 0.16f;
    // Each band runs from red at the edge to clear inwards.
    auto band4 = [&](glm::vec2 a, glm::vec2 bb, glm::vec2 c, glm::vec2 d, Colour ca, Colour cb, Colour cc,
                     Colour cd) {
        b.Triangle(a, bb, c, ca, cb, cc);
        b.Triangle(a, c, d, ca, cc, cd);
    };
    // The four bands are trapezoids that meet along the corners' diagonals. Full rectangles would
    // overlap in the corners and blend the red there twice.
    band4({0, 0}, {w, 0}, {w - band, band}, {band, band}, red, red, clear, clear);
    band4({0, h}, {w, h}, {w - band, h - band}, {band, h - band}, red, red, clear, clear);
    band4({0, 0}, {band, band}, {band, h - band}, {0, h}, red, clear, clear, red);
    band4({w, 0}, {w - band, band}, {w - band, h - band}, {w, h}, red, clear, clear, red);
    if (const Rect t = m.hud.brokenTick; t.w > 0) {
        // The two halves drift apart and down.
        const float age = std::max(0.0f, m.hud.hitAge);
        // The distance grows evenly, the fall with the square of the age: at age 0.5 the halves
        // are each 30 pixels to the side and 40 down, the right one another 10 lower.
        const int apart = int(std::lround(age * 60)), drop = int(std::lround(age * age * 160));
        const int alpha = int(255 * hit);
        // The right half takes what the left leaves, so an odd width loses nothing; the pixel held
        // back on either side of the middle is the crack.
        const int half = t.w / 2;
        b.Round({t.x - apart, t.y + drop, half - 1, t.h}, 4, Rgba(255, 92, 80, alpha), Rgba(200, 30, 36, alpha));
        b.Round({t.x + half + 1 + apart, t.y + drop + apart / 3, t.w - half - 1, t.h}, 4, Rgba(255, 92, 80, alpha),
                Rgba(200, 30, 36, alpha));
    }
}

// A message to the player.
void UiPass::Toast(UiBatch& b, const view::ViewModel& m) {
    const float alpha = std::clamp(m.toastAlpha, 0.0f, 1.0f);
    // At most 520 wide, with 20 pixels free at either side on a narrow window: 800 gives 520 at x
    // 140, while 400 gives 360 at x 20.
    const int w = std::min(m.width - 40, 520);
    const Rect r{(m.width - w) / 2, m.height / 4, w, 52};
    b.Round(r, 24, Rgba(14, 16, 22, int(220 * alpha)), Rgba(8, 10, 14, int(230 * alpha)));
    // While the toast fades, its opacity is below 1, so Text draws the shadow as a quad of its own
    // that fades along.
    b.Text(m.toast, 18, r, {kWhite.r, kWhite.g, kWhite.b, alpha}, w - 24);
}

// The ad SDK's mediation debugger: a sheet of unit states over everything.
void UiPass::Debugger(UiBatch& b, const view::ViewModel& m) {
    if (!mono) mono = std::make_unique<TextAtlas>(kMonoFont);
    const Rect r{16, 16, m.width - 32, m.height - 32};
    b.Fill(r, Rgba(248, 248, 250));
    b.Fill({r.x, r.y, r.w, 44}, Rgba(40, 44, 56));
    b.Text(m.debugger.title.empty() ? "Mediation debugger" : m.debugger.title, 18, {r.x, r.y, r.w, 44}, kWhite);
    // Columns: the unit, its format, its state (coloured), its last event.
    const float columns[4] = {float(r.x + 14), float(r.x) + float(r.w) * 0.26f, float(r.x) + float(r.w) * 0.42f,
                              float(r.x) + float(r.w) * 0.54f};
    auto stateColour = [](const std::string& state) {
        if (state == "ready") return Rgba(30, 140, 60);
        if (state == "showing") return Rgba(40, 90, 200);
        if (state == "loading") return Rgba(190, 130, 10);
        if (state == "failed") return Rgba(200, 40, 40);
        // A state not listed above is shown in plain grey.
        return Rgba(110, 112, 120);
    };
    float y = float(r.y + 56);
    const char* heads[4] = {"AD UNIT", "FORMAT", "STATE", "LAST EVENT"};
    for (int c = 0; c < 4; ++c) b.TextAt(heads[c], 12, columns[c], y, Rgba(110, 112, 120));
    y += 24;
    for (const view::DebuggerView::Row& row : m.debugger.rows) {
        // Rows that would run into the closing note are left out. In a window 600 high the limit
        // is y 540; rows begin at 96 and step by 22, so 21 fit.
        if (y > float(r.y + r.h - 44)) break;
        b.TextAt(row.unit, 14, columns[0], y, Rgba(30, 32, 40));
        b.TextAt(row.format, 14, columns[1], y, Rgba(30, 32, 40));
        b.TextAt(row.state, 14, columns[2], y, stateColour(row.state));
        b.TextAt(row.lastEvent, 14, columns[3], y, Rgba(30, 32, 40));
        y += 22;
    }
    b.Text("back closes the debugger", 12, {r.x, r.y + r.h - 30, r.w, 24}, Rgba(110, 112, 120), 0, false);
}

void UiPass::Flush(UiBatch& batch, int width, int height, FrameStats& stats) {
    // Nothing to draw: returns before any GL state is touched.
    if (batch.runs.empty()) return;
    // The UI is ordered by its runs alone; a depth test would let the scene's depths hide parts of
    // it.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // Colours blend by the vertex's opacity, while the target's alpha gathers coverage with a
    // factor of one; using the source's alpha there as well would square it.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Uniforms belong to a program, so the screen size is set in both. `text` must stay last, as
    // the atlas uniform set after the loop goes to the program in use.
    for (Program* p : {&shapes, &text}) {
        glUseProgram(p->id);
        glUniform2f(p->U("uScreen"), float(width), float(height));
    }
    glUniform1i(text.U("uAtlas"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas->texture());
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    joined.clear();
    joined.reserve(batch.runs.VertexCount());
    // The runs are copied end to end in drawing order, which lets the loop below find each one by
    // counting vertices.
    for (const UiRun& run : batch.runs.runs()) joined.insert(joined.end(), run.vertices.begin(), run.vertices.end());
    const std::size_t bytes = joined.size() * sizeof(UiVertex);
    if (bytes > capacity) {
        // At least doubles, so a UI that grows little by little does not reallocate on every draw:
        // with 64000 bytes held, a need of 70400 makes it 128000.
        capacity = std::max(bytes, capacity * 2);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), joined.data());
    // Counted in vertices, not bytes, as glDrawArrays takes it.
    std::size_t first = 0;
    for (const UiRun& run : batch.runs.runs()) {
        glUseProgram(run.text ? text.id : shapes.id);
        glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(run.vertices.size()));
        first += run.vertices.size();
        ++stats.drawCalls;
    }
    stats.triangles += joined.size() / 3;
    // Leaves blending off and the depth test on, whatever they were before; the program, vertex
    // array and texture stay bound.
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

}  // namespace app::render
