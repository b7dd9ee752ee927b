// Scenarios on the real level scene, driven through the menu as a player would: finishing a
// level (with the giveaway offer), running out of ticks and reviving, leaving by restart
// and home.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "TraceKit.h"
#include "app/commands/Sim.h"

namespace {

using Json = tracekit::Record;
using tracekit::EventNames;
using tracekit::OfKind;
using tracekit::Scenes;

// A returning player opens the first level of the first mode with the first vehicle.
const std::string kToFirstLevel = R"(pref-int UserConsent 1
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
)";

tracekit::Run Play(const std::string& rest) {
    tracekit::Run r = tracekit::RunScript(kToFirstLevel + rest);
    EXPECT_EQ(r.exitCode, 0) << r.error;
    return r;
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The `buttons` records, in order.
std::vector<std::vector<std::string>> ButtonLists(const tracekit::Run& r) {
    std::vector<std::vector<std::string>> lists;
    for (auto& b : OfKind(r, "buttons")) lists.push_back(b["names"].get<std::vector<std::string>>());
    return lists;
}

// The state record tells which level is played in which landscape, with its markers and
// obstacles where they stand on that landscape's ground.
TEST(LevelScenario, TheStateNamesTheLevelItsLandscapeAndWhereItsObstaclesStand) {
    std::vector<Json> levels;
    for (const char* mode : {"Offroad", "Desert"}) {
        std::string script = kToFirstLevel;
        script.replace(script.find("press-level 0"), 0, std::string("pref-string CurrentMode ") + mode + "\n");
        tracekit::Run r = tracekit::RunScript(script + "dump\nfinish\nwait 1\ndump\n");
        ASSERT_EQ(r.exitCode, 0) << r.error;
        const Json state = OfKind(r, "state").front();
        EXPECT_EQ(OfKind(r, "state")[1]["level"]["index"], 0) << "still the level played, once it is complete";
        ASSERT_TRUE(state.contains("level")) << state.dump();
        const Json& level = state["level"];
        EXPECT_EQ(level["index"], 0);
        EXPECT_EQ(level["mode"], mode);
        ASSERT_EQ(level["start"].size(), 3u);
        ASSERT_EQ(level["end"].size(), 3u);
        ASSERT_GE(level["obstacles"].size(), 3u);
        for (const Json& o : level["obstacles"]) {
            EXPECT_FALSE(o["name"].get<std::string>().empty());
            EXPECT_EQ(o["position"].size(), 3u);
        }
        levels.push_back(level);
    }
    EXPECT_EQ(levels[0]["landscape"], "Offroad");
    EXPECT_EQ(levels[1]["landscape"], "Desert");
    EXPECT_NE(levels[0]["obstacles"], levels[1]["obstacles"]) << "each landscape lays the level out its own way";
    EXPECT_NE(levels[0]["end"], levels[1]["end"]);
}

TEST(LevelScenario, FinishingTheFirstLevelOffersAVehicleThenReloadsTheNextLevel) {
    const auto r = Play(R"(buttons
finish
wait 10
buttons
press CloseGiveAwayCarPanel
buttons
press Continue
wait 4
dump
)");
    const auto events = EventNames(r);
    EXPECT_TRUE(Has(events, "LVL_ST_1"));
    EXPECT_TRUE(Has(events, "LVL_CMP_1"));
    EXPECT_TRUE(Has(events, "GIVEAWAY_PANEL_OPENED"));
    EXPECT_TRUE(Has(events, "GIVEAWAY_PANEL_CLOSED"));
    EXPECT_TRUE(Has(events, "LVL_ST_2")) << "the reload plays the next level";

    const auto lists = ButtonLists(r);
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[0], (std::vector<std::string>{"OpenPausePanel", "OpenSettingPanel"}));
    EXPECT_EQ(lists[1], (std::vector<std::string>{"WatchAdToGiveAwayUnlock", "CloseGiveAwayCarPanel"}));
    EXPECT_EQ(lists[2], (std::vector<std::string>{"Continue", "LevelCompleteRestart", "Home", "OspreyCp", "WrenCp"}));

    const std::vector<int> scenes = Scenes(r);
    EXPECT_EQ(std::count(scenes.begin(), scenes.end(), 2), 2);
    const Json& state = r.records.back();
    EXPECT_EQ(state["scene"], 2);
    EXPECT_EQ(state["prefs"]["CurrentLevel"], 1);
    EXPECT_EQ(state["prefs"]["GlobalLevel_1"], 1);
    EXPECT_EQ(state["prefs"]["JeepCarWatchedAds"], 0);
    EXPECT_EQ(state["vehicle"]["name"], "Pebble(Clone)");
}

// Driven straight into a solid obstacle (a rock or a stump: barrels and crates are knocked
// away, logs driven over) and held on the throttle, the vehicle bounces off it, presses
// against it and is put back on the route behind it when it stays stuck: all one meeting, one
// `contact`, one tick lost. Played on the first level that has one.
TEST(LevelScenario, HeldAgainstAnObstacleTheVehicleLosesOneTickAndIsPutBackBehindIt) {
    auto playLevel = [](int index, const std::string& rest) {
        std::string script = kToFirstLevel;
        script.replace(script.find("press-level 0"), 13, "press-level " + std::to_string(index));
        tracekit::Run r = tracekit::RunScript("pref-int GlobalLevel_" + std::to_string(index) + " 1\n" + script + rest);
        EXPECT_EQ(r.exitCode, 0) << r.error;
        return r;
    };
    int index = 0;
    Json level, obstacle;
    for (; index < 5 && obstacle.is_null(); ++index) {
        level = OfKind(playLevel(index, "dump\n"), "state").front()["level"];
        for (const Json& o : level["obstacles"])
            if (o["name"].get<std::string>().starts_with("Rock") || o["name"].get<std::string>().starts_with("Stump")) {
                obstacle = o;
                break;
            }
    }
    ASSERT_FALSE(obstacle.is_null()) << "no rock or stump on the first five levels";
    --index;
    const double sx = level["start"][0], sz = level["start"][2];
    const double ox = obstacle["position"][0], oz = obstacle["position"][2];
    const double dx = ox - sx, dz = oz - sz, d = std::hypot(dx, dz);
    const double yaw = std::atan2(dx, dz) * 180 / 3.14159265358979;
    std::ostringstream run;
    run << "place " << ox - dx / d * 18 << " " << oz - dz / d * 18 << " " << yaw << "\nwait 1\ndrive 1 0\nwait 2.5\ndump\nwait 6\n";
    const auto r = playLevel(index, run.str());

    int contacts = 0, ticksLost = 0;
    for (const Json& c : OfKind(r, "contact")) contacts += c["with"] == "Obstacle" ? 1 : 0;
    for (const Json& a : OfKind(r, "active"))
        ticksLost += a["path"].get<std::string>().find("HealthTick") != std::string::npos && a["value"] == false;
    EXPECT_EQ(contacts, 1);
    EXPECT_EQ(ticksLost, 1);
    const Json car = OfKind(r, "state").front()["vehicle"];  // pressed against it, before it is freed
    const double ahead = (car["position"][0].get<double>() - ox) * dx / d + (car["position"][2].get<double>() - oz) * dz / d;
    EXPECT_LT(ahead, -1.5) << "held in front of it, not through it";
    // Stuck against it for 5 s, it is put back on the route behind it, with a notice.
    const std::vector<Json> resets = OfKind(r, "reset");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0]["why"], "stuck");
    const double back = (resets[0]["position"][0].get<double>() - ox) * dx / d + (resets[0]["position"][2].get<double>() - oz) * dz / d;
    EXPECT_LT(back, -4.0) << "put back behind it, clear of it";
    bool told = false;
    for (const Json& t : OfKind(r, "text")) told = told || t["value"].get<std::string>().find("BACK ON TRACK") != std::string::npos;
    EXPECT_TRUE(told);
}

TEST(LevelScenario, RunningOutOfTicksOffersARevive) {
    const auto r = Play(R"(hit
wait 1
hit
wait 1
hit
wait 1
hit
wait 1
hit
wait 6
buttons
press ReviveYesBtn
wait 2
buttons
press OpenPausePanel
press Home
wait 4
)");
    const auto lists = ButtonLists(r);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0], (std::vector<std::string>{"ReviveYesBtn", "ReviveNobtn"}));
    EXPECT_EQ(lists[1], (std::vector<std::string>{"OpenPausePanel", "OpenSettingPanel"}));
    const auto events = EventNames(r);
    EXPECT_TRUE(Has(events, "GP_PAUSED"));
    EXPECT_FALSE(Has(events, "LVL_FAILD_1"));
    EXPECT_EQ(Scenes(r).back(), 1) << "home loads the menu";

    int vibrations = 0;
    for (auto& d : OfKind(r, "device"))
        if (d["op"] == "vibrate") ++vibrations;
    EXPECT_EQ(vibrations, 5) << "the very first level vibrates by the scene's default";
}

TEST(LevelScenario, DecliningTheReviveFailsTheLevelAndRestartReplaysIt) {
    const auto r = Play(R"(hit
wait 1
hit
wait 1
hit
wait 1
hit
wait 1
hit
wait 6
press ReviveNobtn
wait 6
buttons
press Restart
wait 4
dump
)");
    const auto events = EventNames(r);
    EXPECT_TRUE(Has(events, "LVL_FAILD_1"));
    EXPECT_EQ(ButtonLists(r).at(0), (std::vector<std::string>{"Restart", "Home"}));
    EXPECT_EQ(Scenes(r).back(), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "LVL_ST_1"), 2) << "the same level again";
    EXPECT_EQ(r.records.back()["prefs"]["CurrentLevel"], 0);
}

}  // namespace

// Driven off the side of the world near the finish, the vehicle is put back on the route
// behind where it left it, short of the finish and facing it, with a `reset` record saying
// why. The level is completed only if it then drives across the finish itself.
TEST(LevelScenario, LeavingTheWorldNearTheFinishPutsTheVehicleBackShortOfIt) {
    const auto r = Play("place 33 150 90\ndrive 1 0\nwait 10\ndump\n");
    const std::vector<Json> resets = OfKind(r, "reset");
    ASSERT_FALSE(resets.empty()) << "the vehicle was never put back";
    const Json& reset = resets.front();
    EXPECT_EQ(reset["why"], "outside");
    const Json state = OfKind(r, "state").back();
    const double ex = state["level"]["end"][0], ez = state["level"]["end"][2];
    const double px = reset["position"][0], pz = reset["position"][2];
    EXPECT_GT(std::hypot(px - ex, pz - ez), 8.0) << "put down in reach of the finish";
    for (const Json& e : OfKind(r, "event"))
        if (e["name"] == "LVL_CMP_1") {
            EXPECT_GT(e["t"].get<double>(), reset["t"].get<double>() + 1.0) << "completed without driving there";
        }
}

// The state's progress is the vehicle's place along the route; turned to face back along
// it for more than two seconds, the HUD puts up the wrong-way sign, and takes it down once
// the vehicle faces along the route again.
TEST(LevelScenario, FacingBackAlongTheRouteShowsTheWrongWaySign) {
    const Json level = OfKind(Play("dump\n"), "state").front()["level"];
    const double sx = level["start"][0], sz = level["start"][2], ex = level["end"][0], ez = level["end"][2];
    const double dx = ex - sx, dz = ez - sz, d = std::hypot(dx, dz);
    const double yaw = std::atan2(dx, dz) * 180 / 3.14159265358979;
    std::ostringstream run;
    // A third of the way along the straight from start to finish, facing back, then ahead.
    run << "place " << sx + dx / 3 << " " << sz + dz / 3 << " " << yaw + 180 << "\nwait 1.5\ndump\nwait 1.5\ndump\n"
        << "place " << sx + dx / 3 << " " << sz + dz / 3 << " " << yaw << "\nwait 0.5\ndump\n";
    const auto r = Play(run.str());
    const std::vector<Json> states = OfKind(r, "state");
    ASSERT_GE(states.size(), 4u);
    auto shown = [](const Json& s) {
        for (const Json& a : s["active"])
            if (a == "Canvas/HUD/WrongWaySign") return true;
        return false;
    };
    EXPECT_NEAR(states[0]["level"]["progress"].get<double>(), 1.0 / 3, 0.12) << d;
    EXPECT_FALSE(shown(states[0])) << "not yet two seconds";
    EXPECT_TRUE(shown(states[1]));
    EXPECT_FALSE(shown(states[2])) << "facing along the route again";
}
