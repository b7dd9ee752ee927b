// The mixer's cost per audio callback: a 512-frame buffer (11.6 ms at 44.1 kHz) with the
// level's music, the vehicle's engine and tyres, and four effects overlapping. The
// "load_percent" counter is the share of the buffer's own duration spent mixing it (the window's
// budget is under 10%). And what making each clip costs (the window makes them while the
// first scene loads, `sim --audio` the first time a scene plays one).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "app/audio/Mixer.h"

namespace {

using namespace app::audio;

void BM_MixerCallback(benchmark::State& state) {
    ClipBank bank;
    Mixer mixer;
    constexpr std::size_t kFrames = 512;
    AudioScene scene;
    SourceView music;
    music.id = 1;
    music.clip = bank.Get("gameplay_music");
    music.loop = music.music = music.playing = true;
    music.plays = 1;
    SourceView effects;
    effects.id = 2;
    scene.sources = {music, effects};
    scene.vehicle.present = scene.vehicle.running = true;
    scene.vehicle.rpm = 4200;
    scene.vehicle.throttle = 0.8f;
    scene.vehicle.speed = 14;
    scene.vehicle.grip = 0.6f;
    scene.vehicle.wheelsTouching = 4;
    std::vector<std::int16_t> out(2 * kFrames);
    int shot = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Keep four effects sounding: a fresh one each time the oldest would have ended.
        auto& shots = scene.sources[1].shots;
        while (mixer.voices() < 5) {
            shots.push_back({++shot, bank.Get(shot % 2 ? "car_unlock" : "level_complete")});
            mixer.Apply(scene);
        }
        mixer.Render(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["buffer_ms"] = 1000.0 * kFrames / kRate;
    state.counters["load_percent"] = 100.0 * spent / (static_cast<double>(state.iterations()) * kFrames / kRate);
}
BENCHMARK(BM_MixerCallback);

void BM_SynthesizeClip(benchmark::State& state, const char* name) {
    double seconds = 0;
    for (auto _ : state) {
        const ClipData clip = SynthesizeClip(name);
        seconds = static_cast<double>(clip.frames()) / kRate;
        benchmark::DoNotOptimize(clip.samples.data());
    }
    state.counters["clip_s"] = seconds;
}
BENCHMARK_CAPTURE(BM_SynthesizeClip, splash, "splash_music")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SynthesizeClip, menu, "menu_music")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SynthesizeClip, gameplay, "gameplay_music")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SynthesizeClip, complete, "level_complete")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SynthesizeClip, failed, "level_failed")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
