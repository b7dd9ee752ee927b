// The game's own driver finishes levels on the real level scene, in each landscape and
// with vehicles of different build, without running out of ticks, through `autopilot on`.
// (scripts/drive-levels drives every level and landscape by hand and prints the times.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TraceKit.h"
#include "app/commands/Sim.h"
#include "scenes/Scenes.h"

namespace {

using tracekit::OfKind;

struct Drive {
    const char* name;
    int level;  // index
    const char* mode;
    int vehicle;
    double within;  // game seconds from the level's start to its finish
};

std::string Script(const Drive& d) {
    std::ostringstream s;
    s << "pref-int UserConsent 1\npref-int GlobalLevel_" << d.level << " 1\nlaunch\nwait 11\n"
      << "press SwitchToCarSelectionFromMainMenu\nwait 3\npress SetmodelID\nwait 3\npress-mode Offroad\nwait 3\n"
      << "pref-string CurrentMode " << d.mode << "\npref-int currentCarIndex " << d.vehicle << "\n"
      << "autopilot on\npress-level " << d.level << "\nwait " << d.within + 4 << "\n";
    return s.str();
}

class AutopilotDrives : public testing::TestWithParam<Drive> {};

TEST_P(AutopilotDrives, TheLevelToItsFinish) {
    const Drive& d = GetParam();
    const tracekit::Run r = tracekit::RunScript(Script(d));
    ASSERT_EQ(r.exitCode, 0) << r.error;
    double started = -1, finished = -1;
    int hits = 0;
    const std::string number = std::to_string(d.level + 1);
    for (const auto& record : r.records) {
        if (record["k"] == "event") {
            const std::string name = record["name"];
            if (name == "LVL_ST_" + number && started < 0) started = record["t"];
            if (name == "LVL_CMP_" + number && finished < 0) finished = record["t"];
            EXPECT_NE(name.rfind("LVL_FAILD_", 0), 0u) << "the level failed";
        }
        if (record["k"] == "contact" && record["with"] == "Obstacle" && finished < 0) ++hits;
    }
    ASSERT_GE(started, 0);
    ASSERT_GE(finished, 0) << "not finished within " << d.within << " s";
    EXPECT_LT(finished - started, d.within);
    EXPECT_LE(hits, 1);
    const auto states = OfKind(r, "state");
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back()["level"]["mode"], d.mode);
}

INSTANTIATE_TEST_SUITE_P(Levels, AutopilotDrives,
                         testing::Values(Drive{"Offroad1Pebble", 0, "Offroad", 0, 40},
                                         Drive{"Hills3Boulder", 2, "Hills", 3, 50},
                                         Drive{"Desert2Granite", 1, "Desert", 5, 50}),
                         [](const auto& param) { return std::string(param.param.name); });

// The same driving run twice gives the same trace, byte for byte.
TEST(AutopilotDrive, IsTheSameEveryTime) {
    const std::string script = Script({"", 1, "Hills", 0, 10});
    std::ostringstream first, second;
    tracekit::RunScript(script, 1, &first);
    tracekit::RunScript(script, 1, &second);
    EXPECT_EQ(first.str(), second.str());
}

// The driver stays on across a scene load: after the completion, the next level is driven
// too, until `autopilot off` hands the controls back and the vehicle comes to rest.
TEST(AutopilotDrive, StaysOnAcrossSceneLoadsUntilOff) {
    const tracekit::Run r = tracekit::RunScript(Script({"", 0, "Offroad", 0, 30}) +
                                                 "press CloseGiveAwayCarPanel\nwait 1\npress Continue\nwait 20\ndump\n"
                                                 "autopilot off\nwait 6\ndump\nwait 2\ndump\n");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    const auto states = OfKind(r, "state");
    ASSERT_EQ(states.size(), 4u);  // three dumps and the run's last
    auto distance = [](const tracekit::Record& a, const tracekit::Record& b) {
        return std::hypot(a[0].get<double>() - b[0].get<double>(), a[2].get<double>() - b[2].get<double>());
    };
    const auto& driving = states[0];
    EXPECT_EQ(driving["level"]["index"], 1);
    EXPECT_GT(distance(driving["vehicle"]["position"], driving["level"]["start"]), 50) << "driven on the next level";
    EXPECT_LT(distance(states[1]["vehicle"]["position"], states[2]["vehicle"]["position"]), 0.05) << "at rest";
}

// Driven over the finish at speed, the vehicle stops dead where the level froze it: it
// neither rolls on nor tells anyone it still moves (the HUD, the engine's sound).
TEST(AutopilotDrive, StopsDeadWhenTheLevelIsComplete) {
    const tracekit::Run r = tracekit::RunScript(Script({"", 0, "Offroad", 0, 30}) + "dump\nwait 2\ndump\n");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    bool completed = false;
    for (const auto& e : OfKind(r, "event")) completed = completed || e["name"] == "LVL_CMP_1";
    ASSERT_TRUE(completed);
    const auto states = OfKind(r, "state");
    ASSERT_GE(states.size(), 2u);
    const auto& a = states[0]["vehicle"];
    const auto& b = states[1]["vehicle"];
    EXPECT_EQ(a["position"], b["position"]) << "not rolling on";
    EXPECT_EQ(a["speed"], 0);
    EXPECT_EQ(b["speed"], 0);
}

// A level whose route cannot be built (a single point, a point thousands of kilometres off)
// is said so in an error line naming it and played on a straight track from its start to
// its finish: the run goes on, the level can be finished and the progress is kept.
struct BrokenRoute {
    const char* name;
    tracekit::Record points;
};

class BrokenLevel : public testing::TestWithParam<BrokenRoute> {};

TEST_P(BrokenLevel, IsNamedAndDrivenStraightToItsFinish) {
    namespace fs = std::filesystem;
    const fs::path assets = fs::temp_directory_path() / ("dustline-broken-" + std::to_string(::getpid()) + GetParam().name);
    fs::create_directories(assets / "scenes");
    for (const char* f : {"first.json", "menu.json", "level.json"})
        fs::copy_file(scenes::AssetsDir() / "scenes" / f, assets / "scenes" / f, fs::copy_options::overwrite_existing);
    tracekit::Record level;
    std::ifstream(assets / "scenes" / "level.json") >> level;
    bool broken = false;
    for (auto& o : level["objects"])
        if (o["name"] == "Level_01")
            for (auto& layout : o["children"])
                if (layout["name"] == "Offroad")
                    for (auto& c : layout["components"])
                        if (c["type"] == "LevelRoute") c["points"] = GetParam().points, broken = true;
    ASSERT_TRUE(broken);
    std::ofstream(assets / "scenes" / "level.json") << level.dump();

    app::SimOptions o;
    o.script = Script({"", 0, "Offroad", 0, 40});
    o.assetsDir = assets;
    const tracekit::Run r = tracekit::Simulate(o);
    fs::remove_all(assets);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    bool named = false, completed = false;
    for (const auto& l : OfKind(r, "log"))
        named = named || (l["level"] == "error" && l["text"].get<std::string>().find("Level_01") != std::string::npos);
    for (const auto& e : OfKind(r, "event")) completed = completed || e["name"] == "LVL_CMP_1";
    EXPECT_TRUE(named);
    EXPECT_TRUE(completed) << "driven to its finish";
    EXPECT_EQ(OfKind(r, "state").back()["prefs"]["GlobalLevel_1"], 1) << "the progress kept";
}

INSTANTIATE_TEST_SUITE_P(Routes, BrokenLevel,
                         testing::Values(BrokenRoute{"OnePoint", tracekit::Record::parse("[[0, 0, 0]]")},
                                         BrokenRoute{"FarOff", tracekit::Record::parse("[[0, 0, 0], [1e7, 0, 1e7], [0, 0, 150]]")}),
                         [](const auto& param) { return std::string(param.param.name); });

// An obstacle authored outside the world is an error line naming it and its position, and
// the level is played without it.
TEST(BrokenLevel, AnObstacleOutsideTheWorldIsNamedAndLeftOut) {
    namespace fs = std::filesystem;
    const fs::path assets = fs::temp_directory_path() / ("dustline-hazard-" + std::to_string(::getpid()));
    fs::create_directories(assets / "scenes");
    for (const char* f : {"first.json", "menu.json", "level.json"})
        fs::copy_file(scenes::AssetsDir() / "scenes" / f, assets / "scenes" / f, fs::copy_options::overwrite_existing);
    tracekit::Record level;
    std::ifstream(assets / "scenes" / "level.json") >> level;
    std::string moved;
    for (auto& o : level["objects"])
        if (o["name"] == "Level_01")
            for (auto& layout : o["children"])
                if (layout["name"] == "Offroad" && moved.empty()) {
                    auto& first = layout["children"][0];
                    first["position"] = tracekit::Record::parse("[9000, 0, 12]");
                    moved = first["name"];
                }
    ASSERT_FALSE(moved.empty());
    std::ofstream(assets / "scenes" / "level.json") << level.dump();

    app::SimOptions o;
    o.script = Script({"", 0, "Offroad", 0, 40}) + "dump\n";
    o.assetsDir = assets;
    const tracekit::Run r = tracekit::Simulate(o);
    fs::remove_all(assets);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    bool named = false, completed = false;
    for (const auto& l : OfKind(r, "log")) {
        const std::string text = l["text"];
        named = named || (l["level"] == "error" && text.find("Level_01/Offroad/" + moved) != std::string::npos &&
                          text.find("position") != std::string::npos);
    }
    for (const auto& e : OfKind(r, "event")) completed = completed || e["name"] == "LVL_CMP_1";
    EXPECT_TRUE(named) << "no error line names " << moved << " and its position";
    EXPECT_TRUE(completed) << "the level still plays";
    const auto states = OfKind(r, "state");
    ASSERT_FALSE(states.empty());
    for (const auto& ob : states.back()["level"]["obstacles"]) EXPECT_NE(ob["name"], moved);
}

}  // namespace
