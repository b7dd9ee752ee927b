// The frame loop's own cost, beside what the same work costs without it, at 100 to 100,000:
//  - the Update walk through Engine::Step beside a plain loop of the same virtual calls
//    over the same objects;
//  - a routine resumed through Engine::Step beside a bare coroutine_handle::resume() of
//    the same routine body;
//  - loading a generated scene (objects with a component each, a quarter of them roots)
//    and unloading it again.
// Each reports the time of one item (per_update, per_resume, per_object); compare the pairs
// within one run: the Update walk at most 1.2 times the plain loop at 10,000 and 100,000, a
// routine resume at most twice a bare one, and 100,000 objects loaded and unloaded in at
// most 12 times the time of 10,000.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/SceneLoader.h"

namespace {

class Spinner : public engine::Component {
    DUSTLINE_COMPONENT(BenchSpinner)
public:
    std::uint64_t turns = 0;
    void Update() override { ++turns; }
    DUSTLINE_NO_FIELDS(Spinner)
};

// A routine's host, which has no Update of its own.
class Host : public engine::Component {
    DUSTLINE_COMPONENT(BenchHost)
};

std::unique_ptr<engine::Engine> LaunchedEngine(std::vector<engine::SceneFactory> scenes = {}) {
    engine::EngineConfig cfg;
    cfg.buildScenes = {[](engine::Engine&, engine::Scene&) { return true; }};
    for (auto& s : scenes) cfg.buildScenes.push_back(std::move(s));
    auto e = std::make_unique<engine::Engine>(std::move(cfg));
    e->Launch();
    return e;
}

// n active objects with one Spinner each, all started.
std::vector<Spinner*> SpawnSpinners(engine::Engine& e, int n) {
    std::vector<Spinner*> spinners;
    spinners.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) spinners.push_back(&e.CreateObject("Spinner").AddComponent<Spinner>());
    e.Step();
    return spinners;
}

// Reports the time of one item beside the time of one iteration.
void PerItem(benchmark::State& state, const char* name, double itemsPerIteration) {
    state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * itemsPerIteration));
    state.counters[name] = benchmark::Counter(itemsPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {100, 1000, 10000, 100000}) b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

// ---- the Update walk ----

void BM_UpdateWalk(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    auto e = LaunchedEngine();
    auto spinners = SpawnSpinners(*e, n);
    for (auto _ : state) e->Step();
    benchmark::DoNotOptimize(spinners.front()->turns);
    PerItem(state, "per_update", n);
}
BENCHMARK(BM_UpdateWalk)->Apply(Sizes);

void BM_PlainVirtualLoop(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    auto e = LaunchedEngine();
    auto spinners = SpawnSpinners(*e, n);
    std::vector<engine::Component*> components(spinners.begin(), spinners.end());
    for (auto _ : state) {
        for (engine::Component* c : components) c->Update();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(spinners.front()->turns);
    PerItem(state, "per_update", n);
}
BENCHMARK(BM_PlainVirtualLoop)->Apply(Sizes);

// ---- routines ----

engine::Routine EveryFrame(std::uint64_t* turns) {
    for (;;) {
        ++*turns;
        co_await engine::NextFrame();
    }
}

// range(0) routines on one host, each resumed once a frame.
void BM_RoutineResume(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    auto e = LaunchedEngine();
    auto& host = e->CreateObject("Host").AddComponent<Host>();
    std::uint64_t turns = 0;
    for (int i = 0; i < n; ++i) host.StartCoroutine(EveryFrame(&turns));
    e->Step();
    for (auto _ : state) e->Step();
    benchmark::DoNotOptimize(turns);
    PerItem(state, "per_resume", n);
}
BENCHMARK(BM_RoutineResume)->Apply(Sizes);

// The same routine bodies, each resumed by hand once an iteration.
void BM_BareCoroutineResume(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    std::uint64_t turns = 0;
    std::vector<engine::Routine::Handle> handles;
    handles.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        handles.push_back(EveryFrame(&turns).Release());
        handles.back().resume();
    }
    for (auto _ : state) {
        for (auto h : handles) h.resume();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(turns);
    for (auto h : handles) h.destroy();
    PerItem(state, "per_resume", n);
}
BENCHMARK(BM_BareCoroutineResume)->Apply(Sizes);

// ---- scenes ----

// n objects, a quarter of them roots with three children each, one Spinner on every object.
engine::Json GeneratedScene(int n) {
    engine::Json objects = engine::Json::array();
    for (int r = 0; r < n / 4; ++r) {
        engine::Json root = {{"name", "Root" + std::to_string(r)},
                             {"position", {r, 0, 0}},
                             {"components", {{{"type", "BenchSpinner"}}}},
                             {"children", engine::Json::array()}};
        for (int c = 0; c < 3; ++c)
            root["children"].push_back({{"name", "Child" + std::to_string(c)}, {"components", {{{"type", "BenchSpinner"}}}}});
        objects.push_back(std::move(root));
    }
    return {{"objects", std::move(objects)}};
}

// Builds the generated scene, then replaces it by an empty one: one load and one unload.
void BM_SceneLoadUnload(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    engine::ComponentRegistry::Register<Spinner>();
    const engine::Json data = GeneratedScene(n);
    auto e = LaunchedEngine({[&data](engine::Engine& engine, engine::Scene& scene) {
        return engine::LoadSceneData(engine, scene, data, "generated.json").ok;
    }});
    for (auto _ : state) {
        e->LoadScene(1);
        e->LoadScene(0);
    }
    PerItem(state, "per_object", n);
}
BENCHMARK(BM_SceneLoadUnload)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
