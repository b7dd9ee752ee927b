// The window's sound path at length: the game played in real time (60 frames a second,
// the game's own driver at the wheel, level after level, a hit now and then), its sound
// handed to the SDL audio device every frame as the window does, for
// DUSTLINE_SOAK_SECONDS (default 20). It reports the callbacks, the underruns (buffers
// not mixed within their own length) and the share of the buffer time spent mixing.
// Without a sound card, SDL's disk driver plays in real time into a file:
//
//     SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null DUSTLINE_SOAK_SECONDS=600 build/release/bench/sound_soak
//
// (scripts/sound-soak runs exactly that).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#ifdef DUSTLINE_HAS_WINDOW
#include "app/session/AudioCapture.h"
#include "app/session/Session.h"
#include "app/window/Sound.h"
#include "engine/Trace.h"
#include "vehicle/Autopilot.h"
#endif

namespace {

#ifdef DUSTLINE_HAS_WINDOW
// The way on from wherever the game stands: into a level, on to the next one, through the
// offers and panels a run meets.
void PressOn(app::Session& session) {
    static const char* const kWayOn[] = {
        "SwitchToCarSelectionFromMainMenu", "SetmodelID", "Continue", "CloseGiveAwayCarPanel",
        "ReviveNobtn", "Restart", "CloseExitPanel",
    };
    const auto names = session.ButtonNames();
    auto offers = [&](const std::string& name) {
        for (const auto& n : names)
            if (n == name) return true;
        return false;
    };
    for (const char* op : kWayOn)
        if (offers(op)) {
            session.Press(op, nullptr);
            return;
        }
    if (offers("mode Offroad")) session.PressMode("Offroad");
    else if (offers("level 0")) session.PressLevel(0);
}

void BM_WindowSoundSoak(benchmark::State& state) {
    const char* env = std::getenv("DUSTLINE_SOAK_SECONDS");
    const double seconds = env && *env ? std::atof(env) : 20.0;
    for (auto _ : state) {
        std::string pattern = (std::filesystem::temp_directory_path() / "dustline-soak-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            state.SkipWithError("no temporary directory");
            return;
        }
        const std::filesystem::path dir = pattern;
        std::uint64_t callbacks = 0, late = 0;
        double load = 0;
        {
            app::WorldSettings world;
            app::Session session({dir, 7, {}}, world);
            session.store().SetInt("UserConsent", 1);
            std::ostringstream why;
            app::window::Sound sound(why);
            if (!sound.open()) {
                state.SkipWithError(why.str().c_str());
                std::filesystem::remove_all(dir);
                return;
            }
            // What the run played: the levels started and finished.
            int started = 0, finished = 0;
            engine::trace::SetSink([&](std::string_view kind, const engine::TraceFields& fields) {
                if (kind != "event") return;
                const std::string name = fields.value("name", "");
                started += name.starts_with("LVL_ST_");
                finished += name.starts_with("LVL_CMP_");
            });
            vehicle::Autopilot::Engage(true);
            session.Launch();
            using Clock = std::chrono::steady_clock;
            const auto start = Clock::now();
            for (std::uint64_t frame = 1;; ++frame) {
                session.RunFrames(1);
                sound.Frame(app::CaptureAudio(session.engine(), app::audio::ClipBank::Shared()));
                if (frame % 30 == 0) PressOn(session);
                if (frame % 420 == 0) session.Hit("Obstacle");  // a thump, a tick lost
                const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frame) / 60));
                std::this_thread::sleep_until(due);
                if (Clock::now() - start >= std::chrono::duration<double>(seconds)) break;
            }
            vehicle::Autopilot::Engage(false);
            engine::trace::SetSink({});
            std::cout << "levels started " << started << ", finished " << finished << "\n";
            callbacks = sound.callbacks();
            late = sound.late();
            load = sound.load();
            std::cout << sound.Summary() << "\n";
        }
        std::filesystem::remove_all(dir);
        state.counters["callbacks"] = double(callbacks);
        state.counters["underruns"] = double(late);
        state.counters["load_percent"] = 100.0 * load;
    }
}
BENCHMARK(BM_WindowSoundSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
