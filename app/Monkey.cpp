#include "app/Monkey.h"

#include <stdlib.h>
#include <unistd.h>

#include <system_error>

#include "app/Session.h"
#include "engine/Random.h"
#include "engine/Trace.h"
#include "vehicle/Autopilot.h"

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

// The directory the run plays in, or why there is none. Only a directory made here is
// ever removed (`made`); the player's own is used as it stands.
struct DataDir {
    std::filesystem::path path;
    bool made = false;
    std::string error;
};

DataDir PrepareDataDir(const MonkeyOptions& options) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (options.dataDir.empty()) {
        // mkdtemp makes a directory that did not exist, so removing it later removes
        // nothing of anyone else's.
        std::string pattern = (fs::temp_directory_path(ec) / "dustline-monkey-XXXXXX").string();
        if (ec || !::mkdtemp(pattern.data())) return {{}, false, "cannot make a temporary data directory"};
        return {pattern, true, {}};
    }
    const fs::path& dir = options.dataDir;
    if (options.fresh && fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec))) {
        return {{}, false, dir.string() + " is not empty: a fresh start needs a missing or empty directory"};
    }
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) return {{}, false, "cannot use the data directory " + dir.string()};
    return {dir, false, {}};
}

}  // namespace

MonkeyReport RunMonkey(const MonkeyOptions& options, std::ostream* log) {
    MonkeyReport report;
    const DataDir data = PrepareDataDir(options);
    if (!data.error.empty()) {
        report.error = data.error;
        return report;
    }
    const std::filesystem::path& dir = data.path;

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
        // In about half the lives the game's own driver drives the levels, as a player would.
        vehicle::Autopilot::Engage(rng.Range(0, 2) == 0);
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
    if (data.made) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return report;
}

}  // namespace app
