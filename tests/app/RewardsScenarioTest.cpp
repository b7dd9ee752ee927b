// The rewards of a run on the real scenes: one `result` for every completion, the balance
// grown by exactly its coins, the stored best never worse, the ghost of a best run replayed
// on the run's own clock over a whole level, switched by `ghost on|off`, and a damaged
// ghost file refused with one line; the committed par times are those the game drives.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "TraceKit.h"
#include "app/session/Session.h"
#include "engine/Trace.h"
#include "game/Rewards/GhostFile.h"
#include "game/Rewards/LevelRun.h"
#include "game/Scripts/Managers/GameManager.h"
#include "scenes/Scenes.h"
#include "vehicle/Autopilot.h"

namespace fs = std::filesystem;

namespace {

using tracekit::OfKind;

fs::path TempDir(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string("dustline-") + name + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
    return pattern;
}

const char* kToLevel1 =
    "pref-int UserConsent 1\n"
    "launch\nwait 11\npress SwitchToCarSelectionFromMainMenu\nwait 3\npress SetmodelID\nwait 3\n"
    "press-mode Offroad\nwait 3\npress-level 0\n";

TEST(RunRewards, EveryCompletionGivesOneResultTheCoinsAndABestThatNeverGetsWorse) {
    // Three finishes of level 1: after about 2 s, 4 s and 1 s of driving.
    // Every vehicle owned, so no giveaway offer comes before the complete panel.
    std::string script = "pref-int JeepCar_1 1\npref-int JeepCar_2 1\npref-int JeepCar_3 1\npref-int JeepCar_4 1\n";
    script += kToLevel1;
    script += "wait 8\nfinish\nwait 10\npress LevelCompleteRestart\nwait 6\nfinish\nwait 10\n"
              "press LevelCompleteRestart\nwait 3\nfinish\nwait 10\ndump\n";
    const tracekit::Run r = tracekit::RunScript(script);
    ASSERT_EQ(r.exitCode, 0) << r.error;

    int completions = 0, bestMs = 0;
    std::vector<nlohmann::ordered_json> results;
    std::vector<int> balances = {1500};  // the menu's authored balance, before any was stored
    for (const auto& rec : r.records) {
        if (rec["k"] == "event" && rec["name"] == "LVL_CMP_1") ++completions;
        if (rec["k"] == "result") results.push_back(rec);
        if (rec["k"] == "pref" && rec["key"] == "PlayerCoins") balances.push_back(rec["int"]);
        if (rec["k"] == "pref" && rec["key"] == "BestTime_Offroad_0") {
            if (bestMs > 0) {
                EXPECT_LT(rec["int"].get<int>(), bestMs) << "a best replaced by a worse run";
            }
            bestMs = rec["int"];
        }
    }
    ASSERT_EQ(completions, 3);
    ASSERT_EQ(results.size(), 3u);
    ASSERT_EQ(balances.size(), 4u);
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(balances[i + 1] - balances[i], results[i]["coins"].get<int>()) << i;
    const int balance = balances.back();
    const std::vector<bool> best = {true, false, true};
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i]["best"], best[i]) << i;
        EXPECT_EQ(results[i]["level"], 0);
        EXPECT_EQ(results[i]["mode"], "Offroad");
        EXPECT_EQ(results[i]["ticks"], 5);
    }
    EXPECT_GT(results[1]["time"].get<double>(), results[0]["time"].get<double>());
    EXPECT_LT(results[2]["time"].get<double>(), results[0]["time"].get<double>());
    const auto state = OfKind(r, "state").back();
    EXPECT_EQ(state["prefs"]["PlayerCoins"], balance);
    EXPECT_DOUBLE_EQ(state["level"]["best"].get<double>(), results[2]["time"].get<double>());
    EXPECT_EQ(state["level"]["stars"], 3);
}

class Ghosts : public testing::Test {
protected:
    void SetUp() override { dir_ = TempDir("ghosts"); }
    void TearDown() override {
        engine::trace::SetSink({});
        vehicle::Autopilot::Engage(false);
        fs::remove_all(dir_);
    }

    // One launch of the game on the data directory, through the menu into level 1; `frame`
    // hears every frame of the level until its result (or `limit` seconds). Whether the
    // level was finished.
    bool PlayLevel1(bool autopilot, const std::function<void(app::Session&)>& frame, double limit = 60) {
        app::WorldSettings world;
        app::Session s({dir_, 1, {}}, world);
        s.store().SetInt("UserConsent", 1);
        vehicle::Autopilot::Engage(autopilot);
        s.Launch();
        s.RunFor(11);
        EXPECT_EQ(s.Press("SwitchToCarSelectionFromMainMenu", nullptr), "");
        s.RunFor(3);
        EXPECT_EQ(s.Press("SetmodelID", nullptr), "");
        s.RunFor(3);
        EXPECT_EQ(s.PressMode("Offroad"), "");
        s.RunFor(3);
        EXPECT_EQ(s.PressLevel(0), "");
        s.SetFrameHook([&] {
            if (GameManager* gm = GameManager::Instance.get(); gm && !gm->IsRunStopped()) frame(s);
        });
        for (double t = 0; t < limit && !Finished(); t += 0.5) s.RunFor(0.5);
        s.SetFrameHook({});
        vehicle::Autopilot::Engage(false);
        return Finished();
    }
    static bool Finished() {
        const GameManager* gm = GameManager::Instance.get();
        return gm && gm->IsRunStopped();
    }

    fs::path dir_;
};

TEST_F(Ghosts, AGhostReplaysItsBestRunWithinAFifthOfAMetreOverTheWholeLevel) {
    // The autopilot's run, frame by frame on the run's clock (in frames of 1/60 s).
    std::map<long long, engine::Vec3> run;
    ASSERT_TRUE(PlayLevel1(true, [&](app::Session&) {
        const LevelRun* level = LevelRun::Instance.get();
        const GameManager* gm = GameManager::Instance.get();
        if (level && gm->currentCar.alive()) run[std::llround(level->runSeconds() * 60)] = gm->currentCar->transform().position();
    }));
    ASSERT_GT(run.size(), 300u);
    ASSERT_TRUE(fs::exists(rewards::GhostPath(dir_, "Offroad", 0)));

    // The next launch: the player stands at the start while the ghost drives.
    double worst = 0;
    std::size_t compared = 0;
    PlayLevel1(false, [&](app::Session&) {
        const LevelRun* level = LevelRun::Instance.get();
        if (!level) return;
        const auto ghost = level->ghostPose();
        const auto at = run.find(std::llround(level->runSeconds() * 60));
        if (!ghost || at == run.end()) return;
        const engine::Vec3 d = ghost->position - at->second;
        worst = std::max(worst, double(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)));
        ++compared;
    }, run.rbegin()->first / 60.0 + 10);
    EXPECT_GE(compared + 2, run.size()) << "the ghost did not drive the whole level";
    EXPECT_LT(worst, 0.2);
    std::cout << "ghost: " << compared << " frames, farthest " << worst << " m from the run\n";
}

TEST_F(Ghosts, ScenarioSwitchAndADamagedFileSaidOnce) {
    // A first run sets the best (and its ghost); the second sees the ghost and switches it.
    const std::string first = std::string(kToLevel1) + "wait 9\nfinish\nwait 2\n";
    const std::string second = std::string(kToLevel1) + "wait 7\ndump\nghost off\ndump\nghost on\ndump\n";
    app::SimOptions o;
    o.dataDir = dir_;
    o.script = first;
    ASSERT_EQ(tracekit::Simulate(o).exitCode, 0);
    o.script = second;
    tracekit::Run r = tracekit::Simulate(o);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    auto states = OfKind(r, "state");
    ASSERT_EQ(states.size(), 4u);
    EXPECT_TRUE(states[0].contains("ghost"));
    EXPECT_FALSE(states[1].contains("ghost"));
    EXPECT_TRUE(states[2].contains("ghost"));
    EXPECT_EQ(states[1]["prefs"]["GhostOff"], 1);
    EXPECT_EQ(states[0]["ghost"]["position"].size(), 3u);

    // Damaged: a byte of a pose changed. One line, and the level plays without a ghost.
    const fs::path file = rewards::GhostPath(dir_, "Offroad", 0);
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bytes[bytes.size() - 20] ^= 0x5A;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    r = tracekit::Simulate(o);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    int said = 0;
    for (const auto& line : OfKind(r, "log"))
        if (line["text"].get<std::string>().starts_with("Ghost: ")) {
            ++said;
            EXPECT_NE(line["text"].get<std::string>().find("is ignored: its checksum does not match"), std::string::npos);
        }
    EXPECT_EQ(said, 1);
    for (const auto& state : OfKind(r, "state")) EXPECT_FALSE(state.contains("ghost"));
}

// The par of each level comes from the autopilot's own times: the scene holds the committed
// figures, and level 1 of each landscape still drives them (to within a tenth: the physics
// and the routes move on, and scripts/measure-par measures every level again).
TEST(ParTimes, AreTheAutopilotsTimesInTheFreeVehicle) {
    std::ifstream in(scenes::AssetsDir() / "data" / "par-times.json");
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json committed = nlohmann::json::parse(text.str(), nullptr, false);
    ASSERT_FALSE(committed.is_discarded()) << "assets/data/par-times.json: run scripts/measure-par";
    ASSERT_EQ(committed["modes"].size(), 3u);

    std::ifstream sceneIn(scenes::AssetsDir() / "scenes" / "level.json");
    std::stringstream sceneText;
    sceneText << sceneIn.rdbuf();
    const nlohmann::json scene = nlohmann::json::parse(sceneText.str());
    nlohmann::json inScene;
    for (const auto& o : scene["objects"])
        for (const auto& c : o.value("components", nlohmann::json::array()))
            if (c["type"] == "LevelRun") inScene = c["autopilotTimes"];
    for (const auto& mode : committed["modes"]) {
        SCOPED_TRACE(mode["mode"].get<std::string>());
        ASSERT_EQ(mode["seconds"].size(), 30u);
        bool found = false;
        for (const auto& m : inScene)
            if (m["mode"] == mode["mode"]) {
                found = true;
                EXPECT_EQ(m["seconds"], mode["seconds"]) << "the level scene is older than the par times: run scripts/make-level-scene";
            }
        EXPECT_TRUE(found);

        std::string script = "pref-int UserConsent 1\nlaunch\nwait 11\npress SwitchToCarSelectionFromMainMenu\nwait 3\n"
                             "press SetmodelID\nwait 3\npress-mode Offroad\nwait 3\npref-string CurrentMode ";
        script += mode["mode"].get<std::string>() + "\nautopilot on\npress-level 0\nwait 80\n";
        const tracekit::Run r = tracekit::RunScript(script);
        const auto results = OfKind(r, "result");
        ASSERT_EQ(results.size(), 1u) << "the autopilot did not finish level 1";
        const double measured = results[0]["time"], written = mode["seconds"][0];
        EXPECT_NEAR(measured, written, written * 0.1) << "the par times are out of date: run scripts/measure-par";
    }
}

}  // namespace
