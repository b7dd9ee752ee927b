// Driving headless, on the hardest level (30) of each landscape, with the autopilot at the
// wheel:
//  - one fixed physics step (1/120 s) with the vehicle driving, beside a whole frame of the
//    level (its two steps and everything else), a frame of the level with the vehicle at
//    rest, and a frame of the main menu (the engine's frame with no physics world to step);
//  - a whole level, from the frame its scene is built to its completion, reported as game
//    seconds per wall second (game_x_real_time).
// The level figure is the one to hold: at least 300 times real time on one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "app/session/Session.h"
#include "engine/Physics.h"
#include "engine/PhysicsWorld.h"
#include "engine/Trace.h"
#include "vehicle/Autopilot.h"

namespace {

const char* const kModes[] = {"Offroad", "Hills", "Desert"};
constexpr int kLevel = 29;  // index of level 30
constexpr int kLevelScene = 2;

// A returning player with level 30 unlocked, in its own scratch directory.
class Run {
public:
    explicit Run(const char* mode) {
        std::string pattern = (std::filesystem::temp_directory_path() / "dustline-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir_ = pattern;
        engine::trace::SetSink([this](std::string_view kind, const engine::TraceFields& fields) {
            if (kind == "event" && fields.value("name", "") == "LVL_CMP_" + std::to_string(kLevel + 1)) finished_ = true;
        });
        session_ = std::make_unique<app::Session>(app::SessionConfig{dir_, 1, {}}, world_);
        session_->store().SetInt("UserConsent", 1);
        session_->store().SetInt("GlobalLevel_" + std::to_string(kLevel), 1);
        session_->Launch();
        mode_ = mode;
    }
    ~Run() {
        session_.reset();
        engine::trace::SetSink({});
        vehicle::Autopilot::Engage(false);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Through the menu, as scripts/drive-levels goes, to the frame the level scene is built.
    void ToTheLevel(bool autopilot = true) {
        session_->RunFor(11);
        Press("SwitchToCarSelectionFromMainMenu");
        session_->RunFor(3);
        Press("SetmodelID");
        session_->RunFor(3);
        if (!session_->PressMode("Offroad").empty()) std::abort();
        session_->RunFor(3);
        session_->store().SetString("CurrentMode", mode_);
        session_->store().SetInt("currentCarIndex", 0);
        vehicle::Autopilot::Engage(autopilot);
        if (!session_->PressLevel(kLevel).empty()) std::abort();
        while (sceneIndex() != kLevelScene) session_->RunFrames(1);
    }

    int sceneIndex() { return engine::SceneManager::GetActiveSceneBuildIndex(); }
    app::Session& session() { return *session_; }
    bool finished() const { return finished_; }

private:
    void Press(const std::string& op) {
        if (!session_->Press(op, nullptr).empty()) std::abort();
    }
    std::filesystem::path dir_;
    app::WorldSettings world_;
    std::unique_ptr<app::Session> session_;
    std::string mode_;
    bool finished_ = false;
};

void Modes(benchmark::internal::Benchmark* b) {
    for (int m = 0; m < 3; ++m) b->Arg(m);
    b->UseRealTime();
}

// One fixed step, taken by hand after ten seconds of driving, over the next ten seconds of
// steps (the vehicle keeps the autopilot's last inputs meanwhile).
void BM_LevelPhysicsStep(benchmark::State& state) {
    const char* mode = kModes[state.range(0)];
    Run run(mode);
    run.ToTheLevel();
    run.session().RunFor(10);
    engine::PhysicsWorld& physics = run.session().engine().physics();
    for (auto _ : state) physics.Step(engine::Physics::kFixedStep);
    state.SetLabel(mode);
}
BENCHMARK(BM_LevelPhysicsStep)->Apply(Modes)->Iterations(1200)->Unit(benchmark::kMicrosecond);

// One fixed step as above, with N more static colliders (crates 1.5 m a side) standing in
// rows beside the level's route, 15 to 60 m to the side of the vehicle's way: what an extra
// static collider costs a step (the difference from N = 0, divided by N).
void BM_LevelPhysicsStepWithStatics(benchmark::State& state) {
    const int extra = static_cast<int>(state.range(0));
    Run run("Offroad");
    run.ToTheLevel();
    run.session().RunFor(10);
    engine::Engine& engine = run.session().engine();
    const engine::GameObject* car = nullptr;
    engine.ForEachObject([&](engine::GameObject& g) {
        if (!car && g.CompareTag("Player")) car = &g;
    });
    if (!car) std::abort();
    const engine::Vec3 at = car->transform().position(), side = car->transform().rotation().Rotate({1, 0, 0});
    for (int i = 0; i < extra; ++i) {
        const float across = 15.0f + 3.0f * float(i % 16), along = 3.0f * float(i / 32) - 100.0f;
        const float sign = (i / 16) % 2 ? 1.0f : -1.0f;
        engine::GameObject& box = engine.CreateObject("Extra");
        box.transform().SetPosition(at + side * (sign * across) + car->transform().forward() * along);
        box.AddComponent<engine::Collider>().size = engine::Vec3{1.5f, 1.5f, 1.5f};
    }
    run.session().RunFrames(1);  // the world takes them in
    engine::PhysicsWorld& physics = engine.physics();
    for (auto _ : state) physics.Step(engine::Physics::kFixedStep);
    state.counters["statics"] = extra;
}
BENCHMARK(BM_LevelPhysicsStepWithStatics)
    ->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1200)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A whole frame of the level while the autopilot drives (two fixed steps in it).
void BM_LevelFrame(benchmark::State& state) {
    const char* mode = kModes[state.range(0)];
    Run run(mode);
    run.ToTheLevel();
    run.session().RunFor(10);
    for (auto _ : state) run.session().RunFrames(1);
    state.SetLabel(mode);
}
BENCHMARK(BM_LevelFrame)->Apply(Modes)->Iterations(600)->Unit(benchmark::kMicrosecond);

// A frame of the level with the vehicle at rest (nobody drives it: after ten seconds it has
// settled and sleeps), and how many times real time such frames run.
void BM_LevelFrameAtRest(benchmark::State& state) {
    const char* mode = kModes[state.range(0)];
    Run run(mode);
    run.ToTheLevel(false);
    run.session().RunFor(10);
    for (auto _ : state) run.session().RunFrames(1);
    state.SetLabel(mode);
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LevelFrameAtRest)->Apply(Modes)->Iterations(600000)->Unit(benchmark::kMicrosecond);

// A frame of the main menu: the engine's frame without a physics world to step.
void BM_MenuFrame(benchmark::State& state) {
    Run run("Offroad");
    run.session().RunFor(11);
    for (auto _ : state) run.session().RunFrames(1);
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kNanosecond);

// The whole level, from the frame its scene is built to its completion.
void BM_AutopilotLevel(benchmark::State& state) {
    const char* mode = kModes[state.range(0)];
    double gameSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<Run>(mode);
        run->ToTheLevel();
        const double built = run->session().time();
        state.ResumeTiming();
        while (!run->finished() && run->session().time() - built < 400) run->session().RunFrames(1);
        state.PauseTiming();
        if (!run->finished()) state.SkipWithError("the autopilot did not finish the level");
        gameSeconds += run->session().time() - built;
        run.reset();
        state.ResumeTiming();
    }
    state.counters["game_x_real_time"] = benchmark::Counter(gameSeconds, benchmark::Counter::kIsRate);
    state.SetLabel(mode);
}
BENCHMARK(BM_AutopilotLevel)->Apply(Modes)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(false)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
