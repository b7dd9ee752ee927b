#include "app/Monkey.h"

#include <unistd.h>

#include "app/Session.h"
#include "engine/Random.h"
#include "engine/Trace.h"

namespace app {

namespace {

// A tap on something the screen offers now: "OP", "OP ARG", "level N" or "mode NAME".
void Tap(Session& s, const std::string& name) {
    if (name.rfind("level ", 0) == 0) {
        s.PressLevel(std::stoi(name.substr(6)));
    } else if (name.rfind("mode ", 0) == 0) {
        s.PressMode(name.substr(5));
    } else if (auto space = name.find(' '); space != std::string::npos) {
        const std::string arg = name.substr(space + 1);
        s.Press(name.substr(0, space), &arg);
    } else {
        s.Press(name, nullptr);
    }
}

}  // namespace

MonkeyReport RunMonkey(const MonkeyOptions& options, std::ostream* log) {
    MonkeyReport report;
    std::filesystem::path dir = options.dataDir;
    const bool scratch = dir.empty();
    if (scratch) dir = std::filesystem::temp_directory_path() / ("dustline-monkey-" + std::to_string(::getpid()));
    std::error_code ec;
    if (options.fresh) std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);

    engine::trace::SetSink({});
    engine::Rng rng(options.seed ^ 0x5eed);
    WorldSettings world;
    world.services.adsReward = true;
    double played = 0;
    while (played < options.seconds) {
        Session s({dir, options.seed + report.relaunches, {}}, world);
        s.engine().logger().AddSink([&](engine::LogLevel level, std::string_view text) {
            if (log && level == engine::LogLevel::Error) *log << "error: " << text << "\n";
        });
        s.Launch();
        const double start = s.time();
        // Each process lives a while; then the player leaves and comes back.
        const double life = 60 + rng.Range(0, 240);
        while (s.time() - start < life && played + (s.time() - start) < options.seconds) {
            // The outside world changes now and then.
            if (rng.Range(0, 20) == 0) world.services.fill["rewarded"] = rng.Range(0, 3) != 0;
            if (rng.Range(0, 20) == 0) world.services.adsReward = rng.Range(0, 3) != 0;

            const int roll = rng.Range(0, 100);
            if (roll < 70) {
                auto names = s.ButtonNames();
                if (!names.empty()) Tap(s, names[static_cast<std::size_t>(rng.Range(0, static_cast<int>(names.size())))]);
            } else if (roll < 85) {
                s.Hit(rng.Range(0, 4) == 0 ? "Untagged" : "Obstacle");
            } else if (roll < 95) {
                s.Finish(rng.Range(0, 4) == 0 ? "Obstacle" : "Player");
            } else {
                s.Back();
            }
            ++report.actions;
            s.RunFor(0.1 * rng.Range(1, 40));
        }
        report.faults += s.engine().faults();
        report.levelsCompleted = static_cast<std::uint64_t>(s.store().GetInt("LevelCount"));
        played += s.time() - start;
        ++report.relaunches;
    }
    if (scratch) std::filesystem::remove_all(dir, ec);
    return report;
}

}  // namespace app
