// The UI's layout on its own: screens made by hand (no game, no engine) laid out in windows
// of a phone's and a desktop's sizes, and where a tap lands.
#include "app/view/Layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using app::view::Element;
using app::view::Rect;
using app::view::Screen;
using app::view::Widget;

// The text doubles as the path, so a test that looks a widget up by path sets its own afterwards.
// The default of -1 is also what ButtonAt returns when a tap hits no button.
Element Make(Element::Kind kind, const std::string& text, int button = -1) {
    Element e;
    e.kind = kind;
    e.text = text;
    e.button = button;
    e.path = text;
    return e;
}

// Caption and path are the same for every screen made here, so the kind and the elements alone
// account for differences in layout.
Screen Panel(Screen::Kind kind, std::vector<Element> elements) {
    Screen s;
    s.kind = kind;
    s.caption = "Panel";
    s.path = "Canvas/Panel";
    s.elements = std::move(elements);
    return s;
}

// Touching the edge counts as inside: a widget at x = 0 that is 390 wide fits a window of 390.
bool Inside(Rect r, int w, int h) { return r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h; }

// Gives the first widget with that label, or null. The pointer leads into the caller's vector, so
// the vector must outlive it unchanged; one test also relies on this to work out the widget's
// position in the list.
const Widget* Find(const std::vector<Widget>& widgets, const std::string& label) {
    const auto it = std::find_if(widgets.begin(), widgets.end(), [&](const Widget& w) { return w.label == label; });
    return it == widgets.end() ? nullptr : &*it;
}

struct Size {
    int w, h;
};
// Every test below runs once for each window size in the list at the end.
class ViewLayout : public ::testing::TestWithParam<Size> {};

// Each kind of screen by its kind, never by a name: what goes under its elements and where.
TEST_P(ViewLayout, EachKindOfScreenIsLaidOutAsItsKindSays) {
    const auto [W, H] = GetParam();
    struct Case {
        Screen::Kind kind;
        std::vector<Widget::Kind> under;  // what comes before the elements' widgets
    };
    const Case cases[] = {
        {Screen::Kind::Window, {Widget::Kind::Panel}},
        {Screen::Kind::Loading, {Widget::Kind::Screen}},
        {Screen::Kind::AdLoading, {Widget::Kind::Overlay, Widget::Kind::Panel}},
    };
    for (const Case& c : cases) {
        const auto widgets = app::view::LayOut({Panel(c.kind, {Make(Element::Kind::Heading, "Title"),
                                                                Make(Element::Kind::Button, "Go", 3)})},
                                               W, H, {});
        // The heading and the button give one widget each, so a screen with an overlay and a panel
        // under them has four. It must stop the test on a mismatch, as the next loop indexes the
        // list.
        ASSERT_EQ(widgets.size(), c.under.size() + 2) << int(c.kind);
        for (std::size_t i = 0; i < c.under.size(); ++i) EXPECT_EQ(widgets[i].kind, c.under[i]) << int(c.kind);
        if (c.kind == Screen::Kind::Loading) {
            EXPECT_EQ(widgets[0].rect.w, W);
        }
        const Widget* go = Find(widgets, "Go");
        ASSERT_NE(go, nullptr);
        EXPECT_EQ(go->kind, Widget::Kind::Button);
        EXPECT_EQ(go->button, 3) << "a button keeps its number";
        EXPECT_TRUE(Inside(go->rect, W, H));
        // Tapping the middle of the button's own rectangle must give its number back, which ties
        // the layout to the hit test.
        EXPECT_EQ(app::view::ButtonAt(widgets, go->rect.centreX(), go->rect.centreY()), 3);
    }

    // A window over another dims it and keeps its taps.
    const auto stacked = app::view::LayOut({Panel(Screen::Kind::Window, {Make(Element::Kind::Button, "Under", 0)}),
                                            Panel(Screen::Kind::Window, {Make(Element::Kind::Text, "Sure?")})},
                                           W, H, {});
    const auto veil = std::find_if(stacked.begin(), stacked.end(), [](const Widget& w) { return w.kind == Widget::Kind::Overlay; });
    ASSERT_NE(veil, stacked.end());
    const Widget* under = Find(stacked, "Under");
    // Later widgets lie over earlier ones, so the lower window's button has to come before the
    // overlay that dims it.
    EXPECT_LT(under - stacked.data(), veil - stacked.begin());
    // The tap is in the middle of the lower button, yet it finds none: the upper window has only a
    // text and does not let the tap through.
    EXPECT_EQ(app::view::ButtonAt(stacked, under->rect.centreX(), under->rect.centreY()), -1);
}

TEST_P(ViewLayout, TheHudPutsItsTicksInTheRowAndTheProgressBarAndSignsUnderIt) {
    const auto [W, H] = GetParam();
    Element ticks = Make(Element::Kind::Grid, "Ticks");
    for (int i = 0; i < 3; ++i) ticks.members.push_back(Make(Element::Kind::Box, ""));
    Element progress = Make(Element::Kind::Progress, "");
    // Its text is empty, so it cannot be found by label; the path set here is what the search
    // below uses.
    progress.path = "progress";
    progress.fill = 0.4f;
    const auto widgets = app::view::LayOut(
        {Panel(Screen::Kind::Hud, {Make(Element::Kind::Text, "LEVEL 1"), ticks, progress, Make(Element::Kind::Sign, "WRONG WAY"),
                                   Make(Element::Kind::Button, "Pause", 0)})},
        W, H, {});
    // The grid has no widget kind of its own to look for; its three boxes come out as three ticks.
    const auto count = std::count_if(widgets.begin(), widgets.end(), [](const Widget& w) { return w.kind == Widget::Kind::Tick; });
    EXPECT_EQ(count, 3);
    const Widget* level = Find(widgets, "LEVEL 1");
    const Widget* sign = Find(widgets, "WRONG WAY");
    const auto bar = std::find_if(widgets.begin(), widgets.end(), [](const Widget& w) { return w.path == "progress"; });
    // Checks all three lookups before any of them is dereferenced.
    ASSERT_TRUE(level && sign && bar != widgets.end());
    EXPECT_EQ(bar->kind, Widget::Kind::Bar);
    EXPECT_TRUE(bar->marked) << "the vehicle's place stands on the route's bar";
    EXPECT_FLOAT_EQ(bar->fill, 0.4f);
    // y grows downwards, so lying under something means starting at or below its bottom edge, y +
    // h.
    EXPECT_GE(bar->rect.y, level->rect.y + level->rect.h) << "under the row";
    EXPECT_GE(sign->rect.y, bar->rect.y + bar->rect.h) << "under the bar";
    const Widget* pause = Find(widgets, "Pause");
    ASSERT_NE(pause, nullptr);
    EXPECT_GT(pause->rect.x, level->rect.x) << "buttons from the right";
    // Matters most in the 390 wide window, where the text, the ticks and the button share one
    // narrow row.
    for (const Widget& w : widgets) EXPECT_TRUE(Inside(w.rect, W, H)) << w.label;
}

TEST_P(ViewLayout, LocksAndRatingsComeOutAsTheirKindsAndTheControlsAsHintsAlongTheBottom) {
    const auto [W, H] = GetParam();
    // The stars go in as an ordinary heading and must come out as a rating, so here the layout
    // goes by the text as well as by the element's kind. The lock has a kind of its own.
    const auto window = app::view::LayOut(
        {Panel(Screen::Kind::Window, {Make(Element::Kind::Heading, "\u2605\u2605\u2606"), Make(Element::Kind::Lock, "LOCKED")})},
        W, H, {});
    ASSERT_NE(Find(window, "LOCKED"), nullptr);
    EXPECT_EQ(Find(window, "LOCKED")->kind, Widget::Kind::Lock);
    EXPECT_EQ(Find(window, "\u2605\u2605\u2606")->kind, Widget::Kind::Rating);

    const auto controls = app::view::LayOut(
        {Panel(Screen::Kind::Controls, {Make(Element::Kind::Box, "Accelerate  [Up / W]"), Make(Element::Kind::Box, "Brake")})},
        W, H, {});
    // One widget for each box and nothing more; a panel or an overlay behind them would raise the
    // count.
    ASSERT_EQ(controls.size(), 2u) << "hints alone, no panel";
    for (const Widget& w : controls) {
        EXPECT_EQ(w.kind, Widget::Kind::Box);
        // The top edge is compared, so the whole hint lies in the lower half of the window.
        EXPECT_GT(w.rect.y, H / 2);
        EXPECT_TRUE(Inside(w.rect, W, H));
    }
}

// The ads over everything, last: the banner along the top or the bottom, the MREC at the
// bottom right, a full-window ad over the whole window, which keeps every tap.
TEST_P(ViewLayout, TheAdsLieOverEverythingAndAFullWindowAdKeepsTheTaps) {
    const auto [W, H] = GetParam();
    const std::vector<Screen> screens = {Panel(Screen::Kind::Window, {Make(Element::Kind::Button, "Go", 0)})};
    // Each case sets the ads and says what must follow. As the rows show, the first flag of `ads`
    // puts up the banner, the second moves it to the bottom, the third puts up the MREC, and the
    // string names a full-window ad.
    struct Case {
        const char* name;
        app::view::AdsOnScreen ads;
        bool top, bottom, mrec, fullScreen;
    };
    const Case cases[] = {
        {"banner at the top", {true, false, false, ""}, true, false, false, false},
        {"banner at the bottom", {true, true, false, ""}, false, true, false, false},
        {"MREC", {false, false, true, ""}, false, false, true, false},
        {"interstitial", {false, false, false, "interstitial"}, false, false, false, true},
    };
    for (const Case& c : cases) {
        const auto widgets = app::view::LayOut(screens, W, H, c.ads);
        std::vector<const Widget*> ads;
        for (const Widget& w : widgets)
            if (w.kind == Widget::Kind::Ad) ads.push_back(&w);
        // Exactly one ad in each case, which also makes the access to the first one below valid.
        ASSERT_EQ(ads.size(), 1u) << c.name;
        const Widget& ad = *ads[0];
        // Compares addresses, so it must be the very last widget in the list and not merely one
        // that looks like it.
        EXPECT_EQ(&ad, &widgets.back()) << c.name << ": the ads come last";
        EXPECT_TRUE(Inside(ad.rect, W, H)) << c.name;
        EXPECT_EQ(ad.fullScreen, c.fullScreen) << c.name;
        if (c.top) {
            EXPECT_EQ(ad.rect.y, 0) << c.name;
        }
        if (c.bottom || c.mrec) {
            // The ad may stop a little short of the edge: in a window 390 high its bottom must lie
            // beyond 370, while the check above keeps it within 390.
            EXPECT_GT(ad.rect.y + ad.rect.h, H - 20) << c.name;
        }
        const Widget* go = Find(widgets, "Go");
        ASSERT_NE(go, nullptr);
        // Button 0 is a real button and -1 is none. A banner or an MREC must therefore leave the
        // middle of the window's button free at every size, and only the full-window ad takes the
        // tap.
        EXPECT_EQ(app::view::ButtonAt(widgets, go->rect.centreX(), go->rect.centreY()), c.fullScreen ? -1 : 0) << c.name;
    }
}

// A phone upright, the same phone on its side, and a desktop window. The size becomes part of the
// test's name, such as 390x844, so a failure shows which window it happened in.
INSTANTIATE_TEST_SUITE_P(Sizes, ViewLayout, ::testing::Values(Size{390, 844}, Size{844, 390}, Size{1280, 720}),
                         [](const auto& sizeInfo) { return std::to_string(sizeInfo.param.w) + "x" + std::to_string(sizeInfo.param.h); });

}  // namespace
