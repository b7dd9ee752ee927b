// The game under the hazards of real ad SDKs: rewards reported twice, after the close or
// from inside the show; units that report ready but show nothing; loads that fail with a
// callback; callbacks raised on the SDKs' own threads. Under each, a player still gets from
// the menu through a level (revive offer, finish, giveaway offer) and back to the menu, no
// video grants its reward twice, and nothing of the game runs off the main thread.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/session/Session.h"
#include "engine/Trace.h"
#include "game/Scripts/Managers/GameManager.h"

namespace {

namespace fs = std::filesystem;
using World = services::sim::SimWorld;

struct HazardCase {
    const char* name;
    std::function<void(World&)> set;
    int rewardsPerVideo;  // what one watched video grants: 1, or 0 when none can be watched
};

class SdkHazard : public testing::TestWithParam<HazardCase> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "dustline-hazard-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Every record the game makes (its log lines, ad requests, stored keys, events...)
        // says which thread made it.
        engine::trace::SetSink([this](std::string_view kind, const engine::TraceFields&) {
            if (std::this_thread::get_id() != main_) offMain_.emplace_back(kind);
        });
    }
    void TearDown() override {
        engine::trace::SetSink({});
        fs::remove_all(dir_);
    }

    bool Offers(app::Session& s, const std::string& op) {
        for (const auto& name : s.ButtonNames())
            if (name == op) return true;
        return false;
    }
    void Press(app::Session& s, const std::string& op, double then) {
        ASSERT_EQ(s.Press(op, nullptr), "") << "at " << s.time() << " s";
        s.RunFor(then);
    }
    static int Scene(app::Session& s) { return s.engine().activeScene()->buildIndex(); }

    fs::path dir_;
    std::thread::id main_ = std::this_thread::get_id();
    std::vector<std::string> offMain_;
};

TEST_P(SdkHazard, TheGameStaysPlayableGrantsNoRewardTwiceAndStaysOnTheMainThread) {
    const HazardCase& c = GetParam();
    app::WorldSettings world;
    c.set(world.services);
    app::Session s({dir_, 1, {}}, world);
    s.store().SetInt("UserConsent", 1);
    s.Launch();
    s.RunFor(11);
    ASSERT_EQ(Scene(s), 1);

    // Through the menu into the first level.
    Press(s, "SwitchToCarSelectionFromMainMenu", 3);
    Press(s, "SetmodelID", 3);
    ASSERT_EQ(s.PressMode("Offroad"), "");
    s.RunFor(3);
    ASSERT_EQ(s.PressLevel(0), "");
    s.RunFor(8);
    ASSERT_EQ(Scene(s), 2);

    // Out of ticks: a video revives; without one the player declines and plays again.
    for (int hit = 0; hit < 5; ++hit) {
        ASSERT_EQ(s.Hit("Obstacle"), "");
        s.RunFor(1);
    }
    s.RunFor(5);
    Press(s, "ReviveYesBtn", 3);
    const bool revived = !Offers(s, "ReviveYesBtn");
    EXPECT_EQ(revived, c.rewardsPerVideo == 1);
    if (!revived) {
        Press(s, "ReviveNobtn", 6);
        Press(s, "Restart", 8);
    }

    // The finish, and two videos toward the giveaway vehicle.
    ASSERT_EQ(s.Finish("Player"), "");
    s.RunFor(10);
    ASSERT_EQ(s.store().GetInt("LevelCount"), 1) << "the level was finished";
    if (Offers(s, "WatchAdToGiveAwayUnlock")) {
        Press(s, "WatchAdToGiveAwayUnlock", 3);
        Press(s, "WatchAdToGiveAwayUnlock", 3);
        ASSERT_NE(GameManager::Instance.get(), nullptr);
        EXPECT_EQ(GameManager::Instance->watchedAds, 2 * c.rewardsPerVideo) << "one reward per video";
        Press(s, "CloseGiveAwayCarPanel", 1);
    }

    // On to the next level, and home from its pause panel.
    Press(s, "Continue", 8);
    ASSERT_EQ(Scene(s), 2);
    Press(s, "OpenPausePanel", 0);
    Press(s, "Home", 8);
    EXPECT_EQ(Scene(s), 1) << "back in the menu";

    EXPECT_EQ(s.engine().faults(), 0u);
    EXPECT_TRUE(offMain_.empty()) << offMain_.size() << " records made off the main thread, the first a "
                                  << offMain_.front();
}

using Timing = World::RewardTiming;
const World::CallbackThread kBackground = World::CallbackThread::Background;

INSTANTIATE_TEST_SUITE_P(
    Hazards, SdkHazard,
    testing::Values(
        HazardCase{"AsUsual", [](World&) {}, 1},
        HazardCase{"RewardTwice", [](World& w) { w.rewardTiming = Timing::Twice; }, 1},
        HazardCase{"RewardAfterTheClose", [](World& w) { w.rewardTiming = Timing::AfterClose; }, 1},
        HazardCase{"RewardFromInsideTheShow", [](World& w) { w.rewardTiming = Timing::Early; }, 1},
        HazardCase{"RewardedShowsNothing", [](World& w) { w.silentShows = {"rewarded"}; }, 0},
        HazardCase{"InterstitialsShowNothing", [](World& w) { w.silentShows = {"inter1", "inter2", "appopen"}; }, 1},
        HazardCase{"RewardedLoadsFail", [](World& w) { w.failLoads = {"rewarded"}; }, 0},
        HazardCase{"EveryLoadFails",
                   [](World& w) { w.failLoads = {"inter1", "inter2", "rewarded", "appopen", "banner", "mrec"}; }, 0},
        HazardCase{"CallbacksOnTheSdksThreads", [](World& w) { w.callbackThread = kBackground; }, 1},
        HazardCase{"RewardTwiceOnTheSdksThreads",
                   [](World& w) {
                       w.callbackThread = kBackground;
                       w.rewardTiming = Timing::Twice;
                   },
                   1},
        HazardCase{"RewardFromInsideTheShowOnTheSdksThreads",
                   [](World& w) {
                       w.callbackThread = kBackground;
                       w.rewardTiming = Timing::Early;
                   },
                   1},
        HazardCase{"SilentInterstitialsAndFailingRewardedOnTheSdksThreads",
                   [](World& w) {
                       w.callbackThread = kBackground;
                       w.silentShows = {"inter1", "inter2"};
                       w.failLoads = {"rewarded"};
                   },
                   0}),
    [](const testing::TestParamInfo<HazardCase>& p) { return std::string(p.param.name); });

}  // namespace
