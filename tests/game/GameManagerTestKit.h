#pragma once
// A level scene in miniature for the level controller's tests: the fixture scene
// (tests/fixtures/game/level/level.json) with generated level roots as build index 2, the
// app-wide singletons in build index 0 (each one optional), the simulated analytics and ad
// back ends, and recorders of the trace and the error lines.
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "GameTestKit.h"
#include "engine/Audio.h"
#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/PlayerPrefs.h"
#include "engine/Ui.h"
#include "game/AdsWrapper/KestrelAdsHelperClass.h"
#include "game/OnlineServices/QuasarDataManager.h"
#include "game/ProcessState.h"
#include "game/Scripts/GamePlaySettings.h"
#include "game/Scripts/Managers/GameManager.h"
#include "game/Scripts/Managers/LevelData.h"
#include "game/Scripts/Managers/SoundManager.h"
#include "scenes/Scenes.h"
#include "services/SimWorld.h"

namespace leveltest {

using gametest::Cast;
using gametest::Json;
using gametest::kFrame;
using gametest::kSlack;
using gametest::Stamped;

// The fixture with `roots` level roots "Level_<i>" appended and listed in levelsData. Each
// root sits 10 units along z; its start marker at (i, 1, 2i) turned 90 degrees, its end
// marker at (i, 0, 100 + i) turned 180 degrees, one obstacle "Rock" on the way.
inline Json LevelFixture(int roots) {
    Json data = gametest::ReadFixture("game/level/level.json");
    Json& levels = data["objects"][0]["components"][0]["levelsData"];
    for (int i = 0; i < roots; ++i) {
        const std::string name = "Level_" + std::to_string(i);
        const float f = static_cast<float>(i);
        levels.push_back(name);
        data["objects"].push_back(Json{
            {"name", name},
            {"active", false},
            {"position", {0, 0, 10}},
            {"components", {{{"type", "LevelData"}, {"startPosition", name + "/Start"}, {"endPosition", name + "/End"}}}},
            {"children",
             {{{"name", "Start"}, {"position", {f, 1, 2 * f}}, {"rotation", {0, 90, 0}}},
              {{"name", "End"}, {"position", {f, 0, 100 + f}}, {"rotation", {0, 180, 0}}},
              {{"name", "Rock"},
               {"tag", "Obstacle"},
               {"position", {0, 0, 50}},
               {"components", {{{"type", "Collider"}, {"isTrigger", true}}}}}}},
        });
    }
    return data;
}

class LevelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        scenes::RegisterComponents();
        gametest::RecordTrace(records_);
    }

    void TearDown() override {
        gametest::StopRecording();
        gametest::EndProcess(engine_, sims_);
    }

    // Starts the process in build index 0 (the singletons of the cast) and lets the
    // analytics check and the ad service's start-up (with its first loads) finish. `edit`
    // may change the level fixture's data before it is loaded.
    void Boot(Cast cast = {}, int levelRoots = 30, std::function<void(Json&)> edit = {}) {
        engine::EngineConfig cfg;
        cfg.buildScenes = {[cast](engine::Engine& e, engine::Scene&) { return AddSingletons(e, cast); },
                           [](engine::Engine&, engine::Scene&) { return true; },
                           [levelRoots, edit](engine::Engine& e, engine::Scene& s) {
                               Json data = LevelFixture(levelRoots);
                               if (edit) edit(data);
                               return gametest::LoadFixtureScene(e, s, data, "level.json");
                           }};
        engine_ = std::make_unique<engine::Engine>(std::move(cfg));
        sims_.Create(*engine_, world_);
        gametest::AssignRoles(*sims_.ads, gametest::kTestUnits);
        sims_.Install({.remote = false, .messaging = false});
        gametest::CollectErrors(*engine_, errors_);
        ASSERT_TRUE(engine_->Launch());
        KestrelAdsHelperClass::InitializeWrapper(false);
        RunFor(1.2);
    }

    // The shared singletons, the remote record held for the run, the level's clips.
    static bool AddSingletons(engine::Engine& e, Cast cast) {
        const gametest::Singletons made = gametest::AddSingletons(e, cast);
        if (made.remote) made.remote->delayRemote = 1e6f;
        if (SoundManager* sound = made.sound) {
            sound->mmAudio = e.assets().Clip("menu");
            sound->gpAudio = e.assets().Clip("gameplay");
            sound->buttonPressAudio = e.assets().Clip("click");
            sound->levelCompleteAudio = e.assets().Clip("complete");
            sound->levelFailedAudio = e.assets().Clip("failed");
            sound->carUnlockAudio = e.assets().Clip("unlock");
        }
        return true;
    }

    ServerGameData& Remote() { return QuasarDataManager::Instance->_ServerGameData; }
    void SetPref(const std::string& key, int value) { engine::PlayerPrefs::SetInt(key, value); }
    int Pref(const std::string& key) { return engine::PlayerPrefs::GetInt(key); }

    // Loads the level scene and runs its first frame, which carries the set-up. Records and
    // error lines start afresh.
    void StartLevel() {
        records_.clear();
        errors_.clear();
        ASSERT_TRUE(engine_->LoadScene(2));
        engine_->Step();
    }

    GameManager& Manager() { return *GameManager::Instance; }
    GamePlaySettings& Settings() { return *Find("UI/GamePlaySettings").GetComponent<GamePlaySettings>(); }
    engine::GameObject& Find(std::string_view path) {
        engine::GameObject* go = engine_->activeScene()->FindPath(path);
        if (!go) throw std::runtime_error("no object at " + std::string(path));
        return *go;
    }
    bool Active(std::string_view path) { return Find(path).activeSelf(); }
    std::string TextAt(std::string_view path) { return Find(path).GetComponent<engine::Text>()->text(); }
    engine::HeadlessDevice& Device() { return static_cast<engine::HeadlessDevice&>(engine_->device()); }
    engine::AudioSource& Music() {
        return *engine_->persistentScene().FindPath("SoundManager/Music")->GetComponent<engine::AudioSource>();
    }

    void RunFor(double seconds) { gametest::RunFor(*engine_, seconds); }
    // Steps until `done` holds (at most `limit` seconds); the game time then, or -1.
    template <class Done>
    double RunUntil(Done done, double limit = 30) {
        return gametest::RunUntil(*engine_, done, limit) ? engine_->time() : -1;
    }

    // The player's vehicle touches the level's obstacle; delivered in the next frame.
    engine::GameObject& Rock() { return Manager().currentLevel->gameObject().transform().Find("Rock")->gameObject(); }
    void Hit() {
        engine_->QueueTriggerEnter(*Manager().currentCar.get(), Rock());
        engine_->Step();
    }
    // Hits with enough time between them to count each one.
    void Hits(int n) {
        for (int i = 0; i < n; ++i) {
            Hit();
            RunFor(0.6);
        }
    }
    // Something enters the finish trigger: the player's vehicle, or the level's obstacle.
    void Finish(bool player = true) {
        engine::GameObject& other = player ? *Manager().currentCar.get() : Rock();
        engine_->QueueTriggerEnter(*Manager().levelEndTrigger.get(), other);
        engine_->Step();
    }
    void Press(const std::string& op, const std::string& arg = "") { ASSERT_TRUE(Manager().CallOp(op, arg)); }

    std::vector<Stamped> OfKind(std::string_view kind) const { return gametest::OfKind(records_, kind); }
    // The game's events (the ad manager's revenue events left out).
    std::vector<std::string> Events() const {
        std::vector<std::string> names = gametest::FieldOf(records_, "event", "name");
        std::erase(names, "ad_impression");
        return names;
    }
    // The game's integer writes to the store, in order.
    std::vector<std::pair<std::string, int>> IntPrefs() const {
        std::vector<std::pair<std::string, int>> writes;
        for (auto& r : OfKind("pref"))
            if (r.fields.contains("int")) writes.emplace_back(r.fields["key"], r.fields["int"]);
        return writes;
    }
    // Game time at which `path` was last switched to `value`, or -1.
    double SwitchedAt(const std::string& path, bool value) const {
        const std::vector<double> at = gametest::Activations(records_, path, value);
        return at.empty() ? -1 : at.back();
    }
    std::vector<std::string> VehicleOps() const {
        std::vector<std::string> ops;
        for (auto& r : OfKind("vehicle")) {
            std::string op = r.fields.value("op", "");
            if (r.fields.contains("value")) op += " " + (r.fields["value"].is_string() ? r.fields["value"].get<std::string>()
                                                                                      : r.fields["value"].dump());
            ops.push_back(op);
        }
        return ops;
    }
    // The ad SDK requests among `ops`, in order.
    std::vector<std::string> AdOps(const std::vector<std::string>& ops) const {
        std::vector<std::string> out;
        for (auto& r : OfKind("ad")) {
            const std::string op = r.fields.value("op", "");
            if (std::find(ops.begin(), ops.end(), op) != ops.end()) out.push_back(op);
        }
        return out;
    }
    std::vector<std::string> AudioOps(const std::string& source) const {
        std::vector<std::string> out;
        for (auto& r : OfKind("audio"))
            if (r.fields.value("source", "") == source) {
                std::string op = r.fields.value("op", "");
                if (r.fields.contains("clip") && r.fields["clip"].is_string()) op += " " + r.fields["clip"].get<std::string>();
                if (r.fields.contains("value")) op += " " + r.fields["value"].dump();
                out.push_back(op);
            }
        return out;
    }
    double Now() const { return engine_->time(); }
    void ClearRecords() { records_.clear(); }

    services::sim::SimWorld world_;
    gametest::SimBackends sims_;
    std::unique_ptr<engine::Engine> engine_;
    std::vector<Stamped> records_;
    std::vector<std::string> errors_;
};

}  // namespace leveltest
