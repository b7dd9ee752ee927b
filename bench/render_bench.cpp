// The renderer's frame time on software GL (Mesa llvmpipe, offscreen): a level at 1280x720
// and at 1920x1080 with the autopilot driving, beside the same frames without rendering, and two menu screens
// (the main menu, still; the showroom, its vehicle turning).
// Counters: draw calls and triangles per frame, and the metres the vehicle covered over the
// timed frames (a level frame that reports none was a parked one: the benchmark fails).
//
//   build/release/bench/render_bench
//
// DUSTLINE_BENCH_FRAMES sets how many frames each case times (600 level frames, 300 menu
// frames by default): a few dozen are enough under callgrind, whose instruction counts do
// not swing with the machine's load as wall time does. Each case first draws a few frames
// untimed (GL compiles its shaders for the states it meets on first use); under callgrind
// with --instr-atstart=no only the timed frames are counted.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <nlohmann/json.hpp>

#include "app/session/Session.h"
#include "app/render/Offscreen.h"
#include "vehicle/Autopilot.h"

namespace {

struct Run {
    std::filesystem::path dir;
    app::WorldSettings world;
    std::unique_ptr<app::Session> session;

    enum class Screen { Menu, Showroom, Level };
    explicit Run(Screen screen) {
        const bool level = screen == Screen::Level;
        dir = std::filesystem::temp_directory_path() / ("dustline-render-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // A session is a new process, which lets go of the driver: it takes the wheel after.
        session = std::make_unique<app::Session>(app::SessionConfig{dir, 1, {}}, world);
        vehicle::Autopilot::Engage(level);
        session->store().SetInt("UserConsent", 1);
        session->Launch();
        session->RunFor(11);
        if (screen == Screen::Menu) return;
        session->Press("SwitchToCarSelectionFromMainMenu", nullptr);
        session->RunFor(3);
        if (screen == Screen::Showroom) return;
        session->Press("SetmodelID", nullptr);
        session->RunFor(3);
        session->PressMode("Offroad");
        session->RunFor(3);
        session->PressLevel(0);
        session->RunFor(8);
    }
    ~Run() {
        session.reset();
        vehicle::Autopilot::Engage(false);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

std::array<double, 3> VehiclePosition(app::Session& session) {
    const auto state = session.State();
    std::array<double, 3> p{};
    if (!state.contains("vehicle")) return p;
    for (int i = 0; i < 3; ++i) p[i] = state["vehicle"]["position"][i].get<double>();
    return p;
}

double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

void Frames(benchmark::State& state, Run::Screen screen, bool render, int width = 1280, int height = 720) {
    Run run(screen);
    std::string why;
    std::unique_ptr<app::render::OffscreenView> view;
    if (render) {
        view = app::render::OffscreenView::Create(app::render::GlApi::Desktop, width, height, why);
        if (!view) {
            state.SkipWithError(("no offscreen renderer: " + why).c_str());
            return;
        }
    }
    auto frame = [&] {
        run.session->RunFrames(1);
        if (!view) return app::render::FrameStats{};
        const app::render::FrameStats stats = view->Render(*run.session, 1.0 / 60.0);
        view->Finish();
        return stats;
    };
    constexpr int kUntimedFrames = 10;
    for (int i = 0; i < kUntimedFrames; ++i) frame();
    double draws = 0, triangles = 0;
    const auto from = VehiclePosition(*run.session);
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) {
        const app::render::FrameStats stats = frame();
        draws += stats.drawCalls;
        triangles += double(stats.triangles);
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    const double n = double(state.iterations());
    if (screen == Run::Screen::Level) {
        // A frame is a sixtieth of a second of the level: under 1 m/s on average, it stood still.
        const double metres = Distance(from, VehiclePosition(*run.session));
        state.counters["metres_driven"] = metres;
        if (metres < n / 60.0) state.SkipWithError("the vehicle stood still: the level frames were parked ones");
    }
    state.counters["draw_calls"] = n > 0 ? draws / n : 0;
    state.counters["triangles"] = n > 0 ? triangles / n : 0;
}

// The frames a case times: `fallback`, or DUSTLINE_BENCH_FRAMES when it is set.
int FramesToTime(int fallback) {
    const char* set = std::getenv("DUSTLINE_BENCH_FRAMES");
    const int n = set ? std::atoi(set) : 0;
    return n > 0 ? n : fallback;
}

void BM_LevelFrameRendered(benchmark::State& s) { Frames(s, Run::Screen::Level, true); }
void BM_LevelFrameRendered1080(benchmark::State& s) { Frames(s, Run::Screen::Level, true, 1920, 1080); }
void BM_LevelFrameNotRendered(benchmark::State& s) { Frames(s, Run::Screen::Level, false); }
void BM_MenuFrameRendered(benchmark::State& s) { Frames(s, Run::Screen::Menu, true); }
void BM_ShowroomFrameRendered(benchmark::State& s) { Frames(s, Run::Screen::Showroom, true); }

BENCHMARK(BM_LevelFrameRendered)->Unit(benchmark::kMillisecond)->Iterations(FramesToTime(600));
BENCHMARK(BM_LevelFrameRendered1080)->Unit(benchmark::kMillisecond)->Iterations(FramesToTime(600));
BENCHMARK(BM_LevelFrameNotRendered)->Unit(benchmark::kMillisecond)->Iterations(FramesToTime(600));
BENCHMARK(BM_MenuFrameRendered)->Unit(benchmark::kMillisecond)->Iterations(FramesToTime(300));
BENCHMARK(BM_ShowroomFrameRendered)->Unit(benchmark::kMillisecond)->Iterations(FramesToTime(300));

}  // namespace

BENCHMARK_MAIN();
