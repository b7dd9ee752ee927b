// Every screen a player meets, laid out at a phone's portrait, a phone's landscape and two
// desktop windows' sizes, with the renderer's own font: nothing outside the window, no
// button over another or over a text, no text wider or taller than the room it is drawn in,
// no word broken inside itself, no badge over a label, and nothing drawn after the widgets
// (the showroom's stage and lettering, the speed, the controls) over what covers it.
#ifdef DUSTLINE_HAS_RENDERER
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/session/Session.h"
#include "app/render/GlContext.h"
#include "app/render/Renderer.h"
#include "app/session/SceneView.h"

namespace {

using app::view::ViewModel;
using app::view::MeasureText;
using app::view::Rect;
using app::view::Widget;

struct Size {
    int width, height;
};
const Size kSizes[] = {{360, 640}, {640, 360}, {1280, 720}, {1920, 1080}};

bool Inside(Rect r, int width, int height) { return r.x >= 0 && r.y >= 0 && r.x + r.w <= width && r.y + r.h <= height; }
bool Overlap(Rect a, Rect b) { return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h; }

std::string Show(Rect r) {
    return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h) + ")";
}
std::string Name(const Widget& w) { return "'" + w.label + "' " + Show(w.rect) + " [" + w.path + "]"; }

// The room a widget's text is drawn in, as the renderer draws it (a button's label wrapped
// inside its padding and clear of its badge, a box's inside its border, a full-window ad's
// across the middle).
bool Lettered(const Widget& w, app::view::LabelPlace& out) {
    if (w.label.empty()) return false;
    switch (w.kind) {
        case Widget::Kind::Button:
        case Widget::Kind::Text:
        case Widget::Kind::Rating:
        case Widget::Kind::Box:
        case Widget::Kind::Lock:
        case Widget::Kind::Ad: out = app::view::PlaceLabel(w); return true;
        default: return false;
    }
}

// An image drawn as a box (a labelled box, a lock, a health tick): what lies over it clashes
// with nothing.
bool Boxed(const Widget& w) {
    return w.kind == Widget::Kind::Box || w.kind == Widget::Kind::Lock || w.kind == Widget::Kind::Tick;
}

bool Covers(Rect outer, Rect inner) {
    return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.w >= inner.x + inner.w &&
           outer.y + outer.h >= inner.y + inner.h;
}

// What is wrong with one laid-out screen; empty when it reads well.
std::vector<std::string> Faults(const ViewModel& m, const MeasureText& measure) {
    std::vector<std::string> faults;
    const int W = m.width, H = m.height;
    // The widgets in layers: a veil (a screen, a dimmed overlay) starts a new one over
    // the last; ads cover anything by design, so they are only kept inside the window.
    std::vector<std::vector<const Widget*>> layers(1);
    struct Badge {
        Rect rect;
        const Widget* owner;
        std::size_t layer;
    };
    std::vector<Badge> badges;
    for (const Widget& w : m.widgets) {
        if (!Inside(w.rect, W, H)) faults.push_back("outside the window: " + Name(w));
        if (w.kind == Widget::Kind::Ad) continue;
        if (w.kind == Widget::Kind::Screen || w.kind == Widget::Kind::Overlay) layers.emplace_back();
        if (w.kind == Widget::Kind::Button || w.kind == Widget::Kind::Text || w.kind == Widget::Kind::Rating || Boxed(w))
            layers.back().push_back(&w);
        // A bar's caption at the smaller of the renderer's two sizes, beside the bar.
        if (w.kind == Widget::Kind::Bar && !w.label.empty()) {
            const int room = w.rect.w * 3 / 10 - 8;
            const app::view::TextSize t = measure(w.label, 10, 0);
            if (t.w > room) faults.push_back("caption of " + std::to_string(t.w) + " px beside a bar leaving " +
                                             std::to_string(room) + ": " + Name(w));
        }
        app::view::LabelPlace l;
        if (Lettered(w, l)) {
            const int size = w.detail.empty() ? w.fontSize : std::min(w.fontSize, l.room.h);
            const app::view::TextSize t = measure(w.label, size, l.wrap);
            if (t.w > l.room.w || t.h > l.room.h)
                faults.push_back("text of " + std::to_string(t.w) + "x" + std::to_string(t.h) + " does not fit " + Name(w));
            if (app::view::BreaksAWord(measure, w.label, size, l.wrap))
                faults.push_back("a word broken inside itself: " + Name(w));
            // The label as drawn, centred in its room, clear of the button's badge.
            const Rect drawn{l.room.x + (l.room.w - t.w) / 2, l.room.y + (l.room.h - t.h) / 2, t.w, t.h};
            if (const Rect badge = app::view::LockBadge(w); badge.w > 0) {
                if (Overlap(badge, drawn)) faults.push_back("the lock badge " + Show(badge) + " over the label of " + Name(w));
                if (!Inside(badge, W, H)) faults.push_back("the lock badge outside the window: " + Name(w));
                badges.push_back({badge, &w, layers.size() - 1});
            }
        }
    }
    // A badge over another button or a text of its layer.
    for (const Badge& b : badges)
        for (const Widget* w : layers[b.layer])
            if (w != b.owner && !Boxed(*w) && Overlap(b.rect, w->rect))
                faults.push_back("the lock badge of " + Name(*b.owner) + " over " + Name(*w));
    // Buttons over buttons or texts, texts over texts; a box behind a text or a button
    // (the showroom's display, a panel's image) is a backing, not a clash.
    for (const auto& layer : layers)
        for (std::size_t i = 0; i < layer.size(); ++i)
            for (std::size_t j = i + 1; j < layer.size(); ++j) {
                const Widget &a = *layer[i], &b = *layer[j];
                if (Boxed(a) || Boxed(b)) continue;
                if (Overlap(a.rect, b.rect)) faults.push_back("over each other: " + Name(a) + " and " + Name(b));
            }
    // The driving controls and the speed: inside the window, clear of the buttons.
    std::vector<Rect> drawnOver;
    for (const auto& c : m.controls) drawnOver.push_back(c.rect);
    if (m.hud.shown) drawnOver.push_back(m.hud.speedRect);
    for (std::size_t i = 0; i < drawnOver.size(); ++i) {
        if (!Inside(drawnOver[i], W, H)) faults.push_back("a control or the speed outside the window: " + Show(drawnOver[i]));
        for (std::size_t j = i + 1; j < drawnOver.size(); ++j)
            if (Overlap(drawnOver[i], drawnOver[j]))
                faults.push_back("controls over each other: " + Show(drawnOver[i]) + " and " + Show(drawnOver[j]));
        for (const Widget* w : layers.back())
            if (w->kind == Widget::Kind::Button && Overlap(drawnOver[i], w->rect))
                faults.push_back("a control or the speed over " + Name(*w));
    }
    // What is drawn after the widgets never shows through a full-window ad or the loading
    // screen, and the stage never through a panel, screen or ad in front of it that covers it.
    for (const Widget& w : m.widgets) {
        if (!((w.kind == Widget::Kind::Screen || w.kind == Widget::Kind::Ad) && Covers(w.rect, {0, 0, W, H}))) continue;
        if (!m.controls.empty()) faults.push_back("the driving controls over " + Name(w));
        if (m.hud.speedRect.w > 0) faults.push_back("the speed over " + Name(w));
        if (m.hud.hit > 0) faults.push_back("a hit's flash over " + Name(w));
    }
    if (m.showroom.shown) {
        const Rect stage = m.showroom.stage.w > 0 ? m.showroom.stage : Rect{0, 0, W, H};
        // An ad or a screen is in front of the stage wherever it stands in the list, a panel
        // when it comes after the stage.
        for (std::size_t i = 0; i < m.widgets.size(); ++i) {
            const Widget& w = m.widgets[i];
            const bool front = w.kind == Widget::Kind::Screen || w.kind == Widget::Kind::Ad ||
                               (w.kind == Widget::Kind::Panel && i >= m.showroom.stageIndex);
            if (front && Covers(w.rect, stage))
                faults.push_back(std::string(m.showroom.offer ? "the offer's" : "the showroom's") + " stage " +
                                 Show(stage) + " drawn over " + Name(w));
        }
    }
    // The showroom's lettering over its stage: the name fits its place, nothing of it
    // under a button (the arrows at the stage's sides) or over another part of it. (A
    // giveaway's stage shows the vehicle alone.)
    if (m.showroom.shown && !m.showroom.offer) {
        const app::render::ShowroomPlaces p = app::render::PlaceShowroom(m.showroom, m.widgets, W, H, measure);
        const app::view::TextSize name = measure(m.showroom.name, p.nameSize, 0);
        if (name.w > p.name.w || name.h > p.name.h)
            faults.push_back("the vehicle's name does not fit " + Show(p.name));
        // Each pill says which it is: its coin, its caption and its amount fit in it.
        const auto pill = [&](const char* what, Rect r, const char* caption, int amount) {
            if (r.w == 0) return;
            const int need = r.h + measure(caption, app::render::ShowroomPlaces::kCaptionSize, 0).w + 6 +
                             measure(std::to_string(amount), app::render::ShowroomPlaces::kAmountSize, 0).w + 8;
            if (need > r.w) faults.push_back(std::string("the ") + what + " pill " + Show(r) + " too narrow for '" + caption +
                                             " " + std::to_string(amount) + "'");
        };
        pill("balance", p.coins, app::render::ShowroomPlaces::kCoinsCaption, m.showroom.coins);
        pill("price", p.price, app::render::ShowroomPlaces::kPriceCaption, m.showroom.price);
        const std::pair<const char*, Rect> parts[] = {{"name", p.name}, {"coins", p.coins}, {"price", p.price}};
        for (std::size_t i = 0; i < std::size(parts); ++i) {
            const auto& [what, r] = parts[i];
            if (r.w == 0) continue;
            if (!Inside(r, W, H)) faults.push_back(std::string("the showroom's ") + what + " outside the window " + Show(r));
            for (const Widget* w : layers.back())
                if (w->kind == Widget::Kind::Button && Overlap(r, w->rect))
                    faults.push_back(std::string("the showroom's ") + what + " " + Show(r) + " under " + Name(*w));
            for (std::size_t j = i + 1; j < std::size(parts); ++j)
                if (parts[j].second.w > 0 && Overlap(r, parts[j].second))
                    faults.push_back(std::string("the showroom's ") + what + " over its " + parts[j].first);
        }
    }
    return faults;
}

// What a screen is called in a report: its panels' and ads' names.
std::string ScreenName(const ViewModel& m) {
    std::string name;
    for (const Widget& w : m.widgets)
        if (w.kind == Widget::Kind::Panel || w.kind == Widget::Kind::Ad || w.kind == Widget::Kind::Screen)
            name += (name.empty() ? "" : " + ") + (w.label.empty() ? w.path : w.label);
    if (m.hud.shown) name += (name.empty() ? "" : " + ") + std::string("HUD");
    return name.empty() ? "(no panel)" : name;
}

// A player's way through the game, step by step: each step an action and the time it
// leaves before the next. Every screen on the way is checked, a few times a second.
struct Step {
    std::string press;  // an operation to press, "back", "hit", "finish", "level", "mode", "relaunch"; empty: none
    double wait;
};
const std::vector<Step> kWalk = {
    {"", 11},                                  // the app-open ad, the menu
    {"back", 1.5},                             // the exit question
    {"CloseExitPanel", 1},
    {"SwitchToCarSelectionFromMainMenu", 3},   // the showroom
    {"SwapModel 1", 1},                        // a locked vehicle, its price
    {"SwapModel -1", 1},
    {"SetmodelID", 3},                         // the modes
    {"mode", 3},                               // the levels
    {"level", 9},                              // loading, the interstitial, the level's HUD
    {"OpenSettingPanel", 1},
    {"CloseSettingPanel", 1},
    {"OpenPausePanel", 1},
    {"ClosePausePanel", 1},
    {"hit", 1}, {"hit", 1}, {"hit", 1}, {"hit", 1}, {"hit", 6},  // out of ticks: the revive offer
    {"ReviveYesBtn", 3},                       // the rewarded video
    {"hit", 1}, {"hit", 1}, {"hit", 1}, {"hit", 1}, {"hit", 6},
    {"ReviveNobtn", 6},                        // the fail panel
    {"Restart", 8},
    {"finish", 10},                            // the complete panel, the giveaway offer
    {"WatchAdToGiveAwayUnlock", 3},
    {"CloseGiveAwayCarPanel", 2},
};

class ScreenLayout : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("dustline-screens-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::string why;
        gl_ = app::render::GlContext::Offscreen(app::render::GlApi::Desktop, 64, 64, why);
        ASSERT_NE(gl_, nullptr) << "no offscreen context: " << why;
        renderer_ = std::make_unique<app::render::Renderer>(gl_->es());
        ASSERT_TRUE(renderer_->ok()) << renderer_->error();
    }
    void TearDown() override {
        renderer_.reset();
        gl_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
    std::unique_ptr<app::render::GlContext> gl_;
    std::unique_ptr<app::render::Renderer> renderer_;
};

TEST_F(ScreenLayout, EveryScreenReadsWellOnAPhoneUprightAndOnItsSideAndOnADesktop) {
    app::WorldSettings world;
    app::Session s({dir_, 1, {}}, world);
    s.store().SetInt("UserConsent", 1);
    s.Launch();
    const MeasureText measure = renderer_->Measurer();
    app::SceneView scene;
    ViewModel m;
    // Each fault once per screen and size, however long the screen stays.
    std::map<std::string, std::set<std::string>> faults;
    std::set<std::string> seen;
    auto look = [&] {
        for (const Size size : kSizes) {
            scene.Fill(s, size.width, size.height, m, measure);
            const std::string screen = ScreenName(m);
            seen.insert(screen);
            for (const std::string& f : Faults(m, measure))
                faults[screen + " at " + std::to_string(size.width) + "x" + std::to_string(size.height)].insert(f);
        }
    };
    for (const Step& step : kWalk) {
        std::string error;
        if (step.press == "back") s.Back();
        else if (step.press == "hit") error = s.Hit("Obstacle");
        else if (step.press == "finish") error = s.Finish("Player");
        else if (step.press == "mode") error = s.PressMode("Offroad");
        else if (step.press == "level") error = s.PressLevel(0);
        else if (step.press.find(' ') != std::string::npos) {
            const std::string op = step.press.substr(0, step.press.find(' ')), arg = step.press.substr(op.size() + 1);
            error = s.Press(op, &arg);
        } else if (!step.press.empty()) error = s.Press(step.press, nullptr);
        ASSERT_EQ(error, "") << "at " << s.time() << " s, pressing " << step.press;
        for (double t = 0; t < step.wait; t += 0.25) {
            s.RunFor(0.25);
            look();
        }
    }

    std::ostringstream report;
    for (const auto& [where, list] : faults) {
        report << "\n" << where << ":";
        for (const std::string& f : list) report << "\n  " << f;
    }
    EXPECT_TRUE(faults.empty()) << report.str();

    // The walk met every kind of screen (a walk that lost its way checks nothing).
    std::string all;
    for (const std::string& screen : seen) all += screen + "\n";
    for (const char* part : {"Main Menu", "Exit", "Car Selection", "Mode", "Level Selection", "Loading", "HUD", "Setting",
                             "Pause", "Revive", "Fail", "Complete", "Give Away", "Interstitial", "Rewarded video",
                             "App-open ad", "MREC ad"})
        EXPECT_NE(all.find(part), std::string::npos) << "no screen with " << part << " among:\n" << all;
}

}  // namespace
#endif
