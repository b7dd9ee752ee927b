// The renderer's frame time on software GL (Mesa llvmpipe, offscreen): a level at 1280x720
// with the autopilot driving, beside the same frames without rendering, and two menu screens
// (the main menu, still; the showroom, its vehicle turning).
// Counters: draw calls and triangles per frame.
//
//   build/release/bench/render_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "app/Session.h"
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
        vehicle::Autopilot::Engage(level);
        session = std::make_unique<app::Session>(app::SessionConfig{dir, 1, {}}, world);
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

void Frames(benchmark::State& state, Run::Screen screen, bool render) {
    Run run(screen);
    std::string why;
    std::unique_ptr<app::render::OffscreenView> view;
    if (render) {
        view = app::render::OffscreenView::Create(app::render::GlApi::Desktop, 1280, 720, why);
        if (!view) {
            state.SkipWithError(("no offscreen renderer: " + why).c_str());
            return;
        }
    }
    app::render::FrameStats last;
    double draws = 0, triangles = 0;
    for (auto _ : state) {
        run.session->RunFrames(1);
        if (view) {
            last = view->Render(*run.session, 1.0 / 60.0);
            view->Finish();
            draws += last.drawCalls;
            triangles += double(last.triangles);
        }
    }
    const double n = double(state.iterations());
    state.counters["draw_calls"] = n > 0 ? draws / n : 0;
    state.counters["triangles"] = n > 0 ? triangles / n : 0;
}

void BM_LevelFrameRendered(benchmark::State& s) { Frames(s, Run::Screen::Level, true); }
void BM_LevelFrameNotRendered(benchmark::State& s) { Frames(s, Run::Screen::Level, false); }
void BM_MenuFrameRendered(benchmark::State& s) { Frames(s, Run::Screen::Menu, true); }
void BM_ShowroomFrameRendered(benchmark::State& s) { Frames(s, Run::Screen::Showroom, true); }

BENCHMARK(BM_LevelFrameRendered)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_LevelFrameNotRendered)->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_MenuFrameRendered)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_ShowroomFrameRendered)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
