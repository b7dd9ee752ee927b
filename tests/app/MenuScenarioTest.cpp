// The menu side end to end, through the scenario runner and the real scenes: consent,
// showroom, mode and level choice, a level played to its finish and back to the menu,
// across a relaunch that keeps only the persistent store; and a level granted by a video.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TraceKit.h"
#include "app/commands/Sim.h"

namespace {

using tracekit::OfKind;
using tracekit::RunScript;
using tracekit::Scenes;

// The game's own events, without the ad revenue and the loading screens' events.
std::vector<std::string> FlowEvents(const tracekit::Run& r) {
    std::vector<std::string> out;
    for (auto& rec : OfKind(r, "event")) {
        const std::string name = rec["name"];
        if (name == "ad_impression" || name.rfind("ST_LD_", 0) == 0 || name.rfind("END_LD_", 0) == 0) continue;
        out.push_back(name);
    }
    return out;
}

// Vehicles 0 to 4 owned: the completion draws no giveaway offer, so a completed level goes
// straight to its complete panel.
const char* kOwnedVehicles =
    "pref-int JeepCar_0 1\npref-int JeepCar_1 1\npref-int JeepCar_2 1\npref-int JeepCar_3 1\npref-int JeepCar_4 1\n";

// Main menu to level selection, confirming the vehicle on display.
const char* kToLevels =
    "press SwitchToCarSelectionFromMainMenu\nwait 3\npress SetmodelID\nwait 3\npress-mode Offroad\nwait 3\n";

TEST(MenuScenario, TwoLevelsAcrossARelaunchKeepTheirProgress) {
    const std::string script = std::string(kOwnedVehicles) +
                               "launch\n"
                               "wait 5\n"
                               "press OnClickYes\n"
                               "wait 12\n" +
                               kToLevels +
                               "press-level 0\n"
                               "wait 8\n"
                               "finish\n"
                               "wait 12\n"
                               "press Home\n"
                               "wait 6\n"
                               "relaunch\n"
                               "wait 12\n"
                               // The last vehicle is bought with a video and driven.
                               "press SwitchToCarSelectionFromMainMenu\n"
                               "wait 3\n"
                               "press SwapModel -1\n"
                               "press BuyWithRewardedAd\n"
                               "wait 3\n"
                               "press SetmodelID\n"
                               "wait 3\n"
                               "press-mode Offroad\n"
                               "wait 3\n"
                               "press-level 1\n"
                               "wait 8\n"
                               "dump\n"
                               "finish\n"
                               "wait 12\n"
                               "press Home\n"
                               "wait 6\n";
    const auto r = RunScript(script);
    ASSERT_EQ(r.exitCode, 0) << r.error;

    EXPECT_EQ(Scenes(r), (std::vector<int>{0, 1, 2, 1, 0, 1, 2, 1}));
    EXPECT_EQ(FlowEvents(r),
              (std::vector<std::string>{"MM_ST", "CS_ST", "Pebble_Selected", "MS_ST", "LS_ST", "LVL_ST_1",
                                        "TOUCH_CONTROLS_SELECTED", "LVL_CMP_1", "MM_ST",
                                        // relaunch: the stored consent skips the terms
                                        "MM_ST", "CS_ST", "Granite_Unlocked", "Granite_Selected", "MS_ST", "LS_ST",
                                        "LVL_ST_2", "TOUCH_CONTROLS_SELECTED", "LVL_CMP_2", "MM_ST"}));

    const auto states = OfKind(r, "state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0]["scene"], 2);
    EXPECT_EQ(states[0]["vehicle"]["name"].template get<std::string>().rfind("Granite", 0), 0u);
    const auto& prefs = states[1]["prefs"];
    EXPECT_EQ(prefs["UserConsent"], 1);
    EXPECT_EQ(prefs["GlobalLevel_1"], 1);
    EXPECT_EQ(prefs["GlobalLevel_2"], 1);
    EXPECT_EQ(prefs["JeepCar_5"], 1);
    EXPECT_EQ(prefs["currentCarIndex"], 5);
    EXPECT_EQ(prefs["GameSoundStatus"], 1);
}

TEST(MenuScenario, ALevelGrantedByAVideoIsPlayedOnceAndBringsBackTheLevelList) {
    const std::string script = std::string("pref-int UserConsent 1\n") + kOwnedVehicles +
                               "launch\n"
                               "wait 12\n" +
                               kToLevels +
                               "press-level 4\n"
                               "wait 4\n"
                               "finish\n"
                               "wait 12\n"
                               "press Continue\n"
                               "wait 4\n"
                               "buttons\n";
    const auto r = RunScript(script);
    ASSERT_EQ(r.exitCode, 0) << r.error;

    EXPECT_EQ(Scenes(r), (std::vector<int>{0, 1, 2, 1}));
    const auto events = FlowEvents(r);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 1], "LS_ST") << "the menu opens on the level list";
    EXPECT_NE(std::find(events.begin(), events.end(), "LVL_ST_5"), events.end());

    // The video's grant is written before the level starts, and cleared by the menu.
    std::vector<int> rewarded;
    for (auto& rec : OfKind(r, "pref"))
        if (rec["key"] == "RewardedLevel") rewarded.push_back(rec["int"].template get<int>());
    EXPECT_EQ(rewarded, (std::vector<int>{0, 1, 0}));

    const auto buttons = OfKind(r, "buttons");
    ASSERT_EQ(buttons.size(), 1u);
    const auto& names = buttons[0]["names"];
    EXPECT_NE(std::find(names.begin(), names.end(), "level 4"), names.end());

    const auto states = OfKind(r, "state");
    ASSERT_FALSE(states.empty());
    const auto& prefs = states.back()["prefs"];
    EXPECT_FALSE(prefs.contains("GlobalLevel_5")) << "a granted play makes no progress";
    EXPECT_EQ(prefs["RewardedLevel"], 0);
}

}  // namespace
