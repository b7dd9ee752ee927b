// The cost of the frame loop's per-component work: an Update reached through Engine::Step
// beside the same virtual calls in a plain loop, and one routine resume.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Engine.h"

namespace {

constexpr int kComponents = 10000;

class Spinner : public engine::Component {
    DUSTLINE_COMPONENT(BenchSpinner)
public:
    std::uint64_t turns = 0;
    void Update() override { ++turns; }
};

std::unique_ptr<engine::Engine> LaunchedEngine() {
    engine::EngineConfig cfg;
    cfg.buildScenes = {[](engine::Engine&, engine::Scene&) { return true; }};
    auto e = std::make_unique<engine::Engine>(std::move(cfg));
    e->Launch();
    return e;
}

// kComponents active objects with one Spinner each, all started.
std::vector<Spinner*> SpawnSpinners(engine::Engine& e) {
    std::vector<Spinner*> spinners;
    spinners.reserve(kComponents);
    for (int i = 0; i < kComponents; ++i) spinners.push_back(&e.CreateObject("Spinner").AddComponent<Spinner>());
    e.Step();
    return spinners;
}

// Reports the time of one item beside the time of one iteration.
void PerItem(benchmark::State& state, const char* name, double itemsPerIteration) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * itemsPerIteration));
    state.counters[name] = benchmark::Counter(itemsPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
}

void BM_FrameLoopUpdate(benchmark::State& state) {
    auto e = LaunchedEngine();
    auto spinners = SpawnSpinners(*e);
    for (auto _ : state) e->Step();
    benchmark::DoNotOptimize(spinners.front()->turns);
    PerItem(state, "per_update", kComponents);
}
BENCHMARK(BM_FrameLoopUpdate)->Unit(benchmark::kMicrosecond);

void BM_PlainVirtualUpdate(benchmark::State& state) {
    auto e = LaunchedEngine();
    auto spinners = SpawnSpinners(*e);
    std::vector<engine::Component*> components(spinners.begin(), spinners.end());
    for (auto _ : state) {
        for (engine::Component* c : components) c->Update();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(spinners.front()->turns);
    PerItem(state, "per_update", kComponents);
}
BENCHMARK(BM_PlainVirtualUpdate)->Unit(benchmark::kMicrosecond);

engine::Routine EveryFrame(std::uint64_t* turns) {
    for (;;) {
        ++*turns;
        co_await engine::NextFrame();
    }
}

// range(0) routines on one host, each resumed once a frame.
void BM_RoutineResume(benchmark::State& state) {
    const auto routines = static_cast<int>(state.range(0));
    auto e = LaunchedEngine();
    auto& host = e->CreateObject("Host").AddComponent<Spinner>();
    std::uint64_t turns = 0;
    for (int i = 0; i < routines; ++i) host.StartCoroutine(EveryFrame(&turns));
    e->Step();
    for (auto _ : state) e->Step();
    benchmark::DoNotOptimize(turns);
    PerItem(state, "per_resume", routines);
}
BENCHMARK(BM_RoutineResume)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
