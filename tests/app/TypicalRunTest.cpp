// The typical run of a returning player, end to end through `dustline sim`: launch, the
// menu's windows, a level, its completion and the next level.
#include <gtest/gtest.h>

#include <algorithm>

#include "TraceKit.h"
#include "app/commands/Sim.h"

namespace {

using Json = tracekit::Record;
using tracekit::EventNames;
using tracekit::OfKind;
using tracekit::RunScript;
using tracekit::Scenes;

// Time of the first record of `kind` whose `field` is `value`, or -1.
double FirstTime(const tracekit::Run& r, const std::string& kind, const std::string& field, const Json& value) {
    for (auto& rec : r.records)
        if (rec["k"] == kind && rec.contains(field) && rec[field] == value) return rec["t"].get<double>();
    return -1;
}

// `expected` appears in `actual` in this order (other items may come between).
::testing::AssertionResult InOrder(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    auto it = actual.begin();
    for (auto& e : expected) {
        it = std::find(it, actual.end(), e);
        if (it == actual.end()) return ::testing::AssertionFailure() << "missing or out of order: " << e;
        ++it;
    }
    return ::testing::AssertionSuccess();
}

const char* kTypicalRun = R"(# A returning player: consent given on an earlier launch.
pref-int UserConsent 1
remote {"ShowBanner":1,"AdsToUnlockGiveAwayCar":0}
launch
wait 11
press SwitchToCarSelectionFromMainMenu
wait 3
press SetmodelID
wait 3
press-mode Offroad
wait 3
press-level 0
wait 8
dump
finish
wait 10
press Continue
wait 8
dump
)";

TEST(TypicalRun, FromLaunchToTheSecondLevel) {
    auto result = RunScript(kTypicalRun);
    ASSERT_EQ(result.exitCode, 0) << result.error;

    // Scenes: first scene, menu, level, the level again for the next one.
    EXPECT_EQ(Scenes(result), (std::vector<int>{0, 1, 2, 2}));

    // The events of every step, in the order the player meets them.
    EXPECT_TRUE(InOrder(EventNames(result), {"ST_LD_1", "END_LD_1", "MM_ST", "ST_LD_2", "END_LD_2", "CS_ST",
                                             "Pebble_Selected", "MS_ST", "LS_ST", "ST_LD_2", "END_LD_2", "LVL_ST_1",
                                             "TOUCH_CONTROLS_SELECTED", "LVL_CMP_1", "END_LD_3", "LVL_ST_2"}));

    // The loading screen's MREC comes half a second into the first scene's run.
    EXPECT_NEAR(FirstTime(result, "ad", "op", "ShowMRec"), 0.517, 0.02);

    // The level play shows an interstitial (MMLevelPlayAd is on and one is ready), and the
    // level scene starts only after the ad-loading pause.
    const double levelPress = FirstTime(result, "pref", "key", "CurrentLevel");
    const double interstitial = FirstTime(result, "ad", "op", "ShowInterstitial");
    EXPECT_NEAR(interstitial - levelPress, 4.0, 0.02);
    EXPECT_GT(FirstTime(result, "scene", "index", 2), interstitial);

    // The banner comes only once the fetched record (at 6.5 s) allows it: the first
    // loading screen swaps its MREC for the banner at its end.
    EXPECT_NEAR(FirstTime(result, "ad", "op", "ShowBanner"), 10.017, 0.02);

    // What the first level stored, and the vehicle standing above the start marker.
    auto states = OfKind(result, "state");
    ASSERT_GE(states.size(), 2u);
    const Json& inLevel = states[0];
    EXPECT_EQ(inLevel["scene"], 2);
    EXPECT_EQ(inLevel["prefs"]["currentCarIndex"], 0);
    EXPECT_EQ(inLevel["prefs"]["CurrentMode"], "Offroad");
    EXPECT_EQ(inLevel["prefs"]["CurrentLevel"], 0);
    EXPECT_EQ(inLevel["prefs"]["FirstPlay"], 1);
    ASSERT_TRUE(inLevel.contains("vehicle"));
    EXPECT_EQ(inLevel["vehicle"]["name"], "Pebble(Clone)");

    const Json& after = states[1];
    EXPECT_EQ(after["scene"], 2);
    EXPECT_EQ(after["prefs"]["CurrentLevel"], 1);
    EXPECT_EQ(after["prefs"]["LevelCount"], 1);
    EXPECT_EQ(after["prefs"]["GlobalLevel_1"], 1);
    EXPECT_EQ(after["prefs"]["RewardedLevel"], 0);
    EXPECT_EQ(after["prefs"]["Ridge_320"], R"({"ShowBanner":1,"AdsToUnlockGiveAwayCar":0})");
    ASSERT_TRUE(after.contains("vehicle"));
}

TEST(TypicalRun, TwiceWithARelaunchInBetweenKeepsTheProgress) {
    std::string script = kTypicalRun;
    script += "relaunch\nwait 11\npress SwitchToCarSelectionFromMainMenu\nwait 3\npress SetmodelID\nwait 3\n"
              "press-mode Offroad\nwait 3\nbuttons\npress-level 1\nwait 8\nfinish\nwait 10\ndump\n";
    auto result = RunScript(script);
    ASSERT_EQ(result.exitCode, 0) << result.error;

    // After the relaunch, level 2's button is open and plays the second level.
    auto buttons = OfKind(result, "buttons");
    ASSERT_FALSE(buttons.empty());
    auto names = buttons.back()["names"];
    EXPECT_NE(std::find(names.begin(), names.end(), "level 1"), names.end());
    EXPECT_TRUE(InOrder(EventNames(result),
                        {"LVL_ST_1", "LVL_CMP_1", "LVL_ST_2", "ST_LD_1", "MM_ST", "LVL_ST_2", "LVL_CMP_2"}));
    auto last = OfKind(result, "state")[2];
    EXPECT_EQ(last["prefs"]["CurrentLevel"], 2);
    EXPECT_EQ(last["prefs"]["LevelCount"], 2);
    EXPECT_EQ(last["prefs"]["GlobalLevel_2"], 1);
}

}  // namespace
