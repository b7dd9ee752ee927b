// What the view model tells a player, from real runs of the game: a hit answered in the
// frame it happens, the giveaway offer in words, the ad SDK's mediation debugger, which the
// back key closes without reaching the game, and the widgets as kinds, a button by its
// number.
#include "app/session/SceneView.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/session/Session.h"
#include "engine/Trace.h"
#include "game/Scripts/Managers/GameManager.h"

namespace {

namespace fs = std::filesystem;
using app::view::ViewModel;
using Lines = std::vector<std::string>;

// Runs real game sessions in a scratch directory, fills a view model from them and checks it
// against the live GameManager or against the trace. Start brings a session to the main menu and
// ToLevel goes on from there into a level; either one discards the session before it, so
// references to that one die. The tests act, run frames or seconds, call Fill and then read
// model_, which stays as it was until the next Fill. Buttons are pressed through view_, which
// remembers what the numbers of its last Fill stand for.
constexpr int kWidth = 1280, kHeight = 720;

class SceneViewTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "dustline-view-XXXXXX").string();
        // mkdtemp writes the unique name over the XXXXXX in place, so it needs a mutable buffer,
        // and dir_ can take the name only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The sink captures this fixture but is set outside it, so it has to go before the fixture
        // does, and before the session's end can record anything more.
        engine::trace::SetSink({});
        // The session ends before the directory it was given is deleted.
        session_.reset();
        fs::remove_all(dir_);
    }

    // A returning player in the main menu.
    app::Session& Start() {
        // Assigning the new session alone would build it while the old one still lived; the reset
        // makes sure that one is gone before its directory is removed and the next one starts.
        session_.reset();
        fs::remove_all(dir_ / "run");
        session_ = std::make_unique<app::Session>(app::SessionConfig{dir_ / "run", 1, {}}, world_);
        // Stored before Launch, so the game finds the consent answered when it first looks.
        session_->store().SetInt("UserConsent", 1);
        session_->Launch();
        session_->RunFor(11);
        return *session_;
    }
    // Presses its way from the menu to the first level of Offroad, with simulated seconds after
    // each step for the next screen to come up. An empty string from a press means it was taken.
    // The checks are EXPECT because gtest's ASSERT cannot be used in a function that returns a
    // value.
    app::Session& ToLevel() {
        app::Session& s = Start();
        EXPECT_EQ(s.Press("SwitchToCarSelectionFromMainMenu", nullptr), "");
        s.RunFor(3);
        EXPECT_EQ(s.Press("SetmodelID", nullptr), "");
        s.RunFor(3);
        EXPECT_EQ(s.PressMode("Offroad"), "");
        s.RunFor(3);
        EXPECT_EQ(s.PressLevel(0), "");
        s.RunFor(8);
        return s;
    }
    // Refills the one model_ in place. A Widget pointer from before the call must be looked up
    // again, and a rectangle needed for a later comparison must be copied first.
    const ViewModel& Fill() {
        view_.Fill(*session_, kWidth, kHeight, model_);
        return model_;
    }
    // Searches the last filled model and returns the first widget with exactly this path, or null
    // when that screen shows none.
    const app::view::Widget* WidgetAt(const std::string& path) const {
        for (const auto& w : model_.widgets)
            if (w.path == path) return &w;
        return nullptr;
    }
    // Every trace record as "kind fields", from now on.
    void Record() {
        records_.clear();
        engine::trace::SetSink([this](std::string_view kind, const engine::TraceFields& fields) {
            records_.push_back(std::string(kind) + " " + fields.dump());
        });
    }

    fs::path dir_;
    app::WorldSettings world_;
    std::unique_ptr<app::Session> session_;
    // Has to be the same object from Fill to Press: BoundTo and Press take only a number and look
    // it up in what this view keeps.
    app::SceneView view_;
    ViewModel model_;
    Lines records_;
};

TEST_F(SceneViewTest, AHitFlashesShakesTheHudAndBreaksTheLostTickInItsOwnFrameThenFades) {
    app::Session& s = ToLevel();
    const GameManager& gm = *GameManager::Instance;
    Fill();
    ASSERT_TRUE(model_.hud.shown);
    EXPECT_EQ(model_.hud.hit, 0);
    const int ticks = model_.hud.ticks;
    // With two ticks or more, the single hit below still leaves one standing.
    ASSERT_GE(ticks, 2);
    const app::view::Widget* levelText = WidgetAt(gm.levelText->gameObject().Path());
    ASSERT_NE(levelText, nullptr);
    const app::view::Rect calm = levelText->rect;
    // Where the last tick stands: the one a hit takes.
    app::view::Rect lastTick;
    // There is no break, so the last match in widget order wins. The slash after the parent's path
    // keeps out the parent itself and siblings whose names merely begin the same way.
    for (const auto& w : model_.widgets)
        if (w.path.starts_with(gm.healthTickParent->gameObject().Path() + "/")) lastTick = w.rect;

    ASSERT_EQ(s.Hit("Obstacle"), "");
    s.RunFrames(1);
    Fill();
    EXPECT_EQ(model_.hud.ticks, ticks - 1);
    EXPECT_GT(model_.hud.hit, 0.9f) << "answered in the frame of the hit";
    EXPECT_EQ(model_.hud.brokenTick.x, lastTick.x);
    EXPECT_EQ(model_.hud.brokenTick.w, lastTick.w);
    EXPECT_GT(model_.hud.brokenTick.w, 0);
    levelText = WidgetAt(gm.levelText->gameObject().Path());
    ASSERT_NE(levelText, nullptr);
    // One axis is enough, as a shake may leave the other where it was in a given frame.
    EXPECT_TRUE(levelText->rect.x != calm.x || levelText->rect.y != calm.y) << "the HUD shakes";

    s.RunFor(0.3);
    Fill();
    EXPECT_GT(model_.hud.hit, 0);
    EXPECT_LT(model_.hud.hit, 0.6f) << "fading";
    s.RunFor(0.5);
    Fill();
    // About 0.8 s after the hit the value must be exactly zero, and the label back at exactly its
    // old place: the shake may leave no remainder behind.
    EXPECT_EQ(model_.hud.hit, 0);
    levelText = WidgetAt(gm.levelText->gameObject().Path());
    ASSERT_NE(levelText, nullptr);
    EXPECT_EQ(levelText->rect.x, calm.x);
    EXPECT_EQ(levelText->rect.y, calm.y);
}

TEST_F(SceneViewTest, TheGiveawayOfferNamesItsVehicleAndCountsTheVideosWatchedOfThoseNeeded) {
    app::Session& s = ToLevel();
    ASSERT_EQ(s.Finish("Player"), "");
    s.RunFor(12);
    GameManager& gm = *GameManager::Instance;
    ASSERT_TRUE(gm.giveAwayCarPanel->activeInHierarchy()) << "a new player's first level ends in an offer";
    // The handle is checked before it is dereferenced for the name.
    ASSERT_TRUE(gm.giveAwayCarObj.alive());
    std::string name = gm.giveAwayCarObj->name();
    // Cuts the name at the suffix an instantiated object carries: "Truck(Clone)" becomes "Truck".
    // Without the suffix, find gives npos and resize throws, which fails the test.
    name.resize(name.find("(Clone)"));

    // Refills the model, then collects the labels of the text widgets under the panel in widget
    // order, so comparing the list checks the order of the lines as well. The showroom checks
    // after the first call read that same fill.
    auto panelTexts = [&] {
        Fill();
        Lines texts;
        const std::string panel = gm.giveAwayCarPanel->Path() + "/";
        for (const auto& w : model_.widgets)
            if (w.path.starts_with(panel) && w.kind == app::view::Widget::Kind::Text) texts.push_back(w.label);
        return texts;
    };
    EXPECT_EQ(panelTexts(), (Lines{"FREE VEHICLE", name, "VIDEOS WATCHED 0 / 3"}));
    // The vehicle itself turns on a stage above the panel.
    EXPECT_TRUE(model_.showroom.shown && model_.showroom.offer);
    EXPECT_EQ(model_.showroom.style, gm.giveAwayCar);
    const auto panel = std::find_if(model_.widgets.begin(), model_.widgets.end(), [&](const auto& w) {
        return w.path == gm.giveAwayCarPanel->Path() && w.kind == app::view::Widget::Kind::Panel;
    });
    ASSERT_NE(panel, model_.widgets.end());
    EXPECT_GT(model_.showroom.stage.h, 100);
    // y grows downwards: the stage's lower edge, y + h, may touch the panel's top but not pass it.
    // A stage at y 60 with height 200 ends at 260, so the panel must start at 260 or below.
    EXPECT_LE(model_.showroom.stage.y + model_.showroom.stage.h, panel->rect.y);

    ASSERT_EQ(s.Press("WatchAdToGiveAwayUnlock", nullptr), "");
    s.RunFor(2);
    EXPECT_EQ(panelTexts(), (Lines{"FREE VEHICLE", name, "VIDEOS WATCHED 1 / 3"}));
    EXPECT_EQ(gm.giveAwayCarWatchedAdsText->text(), "1") << "the game's own label keeps its number";
}

TEST_F(SceneViewTest, TheMediationDebuggerListsEachUnitAndTheBackKeyClosesItWithoutReachingTheGame) {
    // Set before Start, which hands world_ to the new session; both runs get the same failing
    // load, so it makes no difference between them.
    world_.services.failLoads.insert("rewarded");
    // The same menu twice: once the debugger opens and the back key closes it, once not.
    auto run = [&](bool debugger) {
        app::Session& s = Start();
        // Recording starts once the menu is up, which leaves the launch out of the comparison.
        Record();
        if (debugger) {
            s.OpenMediationDebugger();
            s.RunFrames(1);
            Fill();
            EXPECT_TRUE(model_.debugger.shown);
            Lines rows;
            for (const auto& r : model_.debugger.rows) rows.push_back(r.unit + " " + r.format + " " + r.state);
            EXPECT_EQ(rows, (Lines{"sim-inter-1 interstitial ready", "sim-inter-2 interstitial ready",
                                   "sim-rewarded rewarded failed", "sim-appopen app-open ready",
                                   "sim-banner banner ready", "sim-mrec mrec ready"}));
            for (const auto& r : model_.debugger.rows) {
                if (r.unit == "sim-rewarded") {
                    EXPECT_EQ(r.lastEvent, "load failed: No fill");
                }
            }
            s.Back();
            s.RunFrames(1);
        } else {
            // Two frames, matching the one after opening and the one after the back key in the
            // other branch. With unequal counts, later records would fall on different frames and
            // the runs could not compare equal.
            s.RunFrames(2);
        }
        Fill();
        EXPECT_FALSE(model_.debugger.shown);
        s.RunFor(2);
        Lines seen;
        // Leaves out the records of the debugger's own opening; whatever else differs between the
        // runs counts as a leak into the game.
        for (const auto& r : records_)
            if (r.find("ShowMediationDebugger") == std::string::npos && r.find("Mediation debugger") == std::string::npos)
                seen.push_back(r);
        return seen;
    };
    // The order in which the two calls are evaluated is unspecified, but it does not matter: each
    // starts a new session in an emptied directory, clears the records and returns its own copy.
    EXPECT_EQ(run(true), run(false)) << "the debugger and its back key change nothing else";

    // Without the debugger the back key reaches the menu: it opens the exit panel.
    app::Session& s = Start();
    Record();
    s.Back();
    s.RunFrames(2);
    EXPECT_NE(std::find_if(records_.begin(), records_.end(),
                           [](const std::string& r) { return r.starts_with("active") && r.find("true") != std::string::npos; }),
              records_.end());
}

// The showroom's lock and the HUD's health ticks are kinds of their own (not told by their
// labels); a tap presses the button of its number, and a number from an earlier
// screen, or none of the frame's, presses nothing.
TEST_F(SceneViewTest, WidgetsComeAsKindsAndATapPressesTheButtonOfItsNumberOnly) {
    using Kind = app::view::Widget::Kind;
    auto count = [&](Kind kind) {
        return std::count_if(model_.widgets.begin(), model_.widgets.end(), [&](const auto& w) { return w.kind == kind; });
    };
    // Finds the number of the button bound to an operation in the last fill, or -1 when there is
    // none. Press refuses -1, so a missing button shows up as a failed expectation.
    auto numberOf = [&](const std::string& op) {
        for (const auto& w : model_.widgets)
            if (w.kind == Kind::Button && view_.BoundTo(w.button, op)) return w.button;
        return -1;
    };
    app::Session& s = Start();
    Fill();
    const int showroom = numberOf("SwitchToCarSelectionFromMainMenu");
    ASSERT_GE(showroom, 0);
    Record();
    for (const int none : {-1, -7, 100000}) EXPECT_FALSE(view_.Press(none)) << none;
    EXPECT_TRUE(records_.empty()) << "a number of no button presses nothing";
    EXPECT_TRUE(view_.Press(showroom));
    s.RunFor(3);
    // No Fill has come since the menu, so the view still knows this number; Press has to notice
    // that the button behind it is gone.
    EXPECT_FALSE(view_.Press(showroom)) << "the menu's button is no longer shown";

    Fill();
    EXPECT_EQ(count(Kind::Lock), 0) << "the first vehicle is unlocked";
    EXPECT_TRUE(view_.Press(numberOf("SwapModel")));
    s.RunFrames(2);
    Fill();
    ASSERT_EQ(count(Kind::Lock), 1) << "the second vehicle is locked";
    const auto lock = std::find_if(model_.widgets.begin(), model_.widgets.end(), [](const auto& w) { return w.kind == Kind::Lock; });
    EXPECT_EQ(lock->label, "LOCKED");

    // Replaces the session, so s above now refers to a destroyed one and must not be used from
    // here on.
    ToLevel();
    Fill();
    ASSERT_TRUE(model_.hud.shown);
    EXPECT_EQ(count(Kind::Tick), model_.hud.ticks);
    EXPECT_GT(model_.hud.ticks, 0);
    for (const auto& w : model_.widgets) EXPECT_FALSE(w.kind == Kind::Box && w.label.empty()) << w.path;
}

}  // namespace
