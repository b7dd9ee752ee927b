#include "app/commands/Monkey.h"

#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/session/Session.h"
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

    // The trace is not kept; only the level completions are counted from it (every one,
    // a level started by a rewarded video too, which "LevelCount" leaves out).
    engine::trace::SetSink([&report](std::string_view kind, const engine::TraceFields& fields) {
        if (kind != "event") return;
        const auto name = fields.find("name");
        if (name != fields.end() && name->is_string() && name->get_ref<const std::string&>().rfind("LVL_CMP_", 0) == 0)
            ++report.levelsCompleted;
    });
    struct NoSink {
        ~NoSink() { engine::trace::SetSink({}); }
    } noSink;
    // Each error line reaches `log` once; its repeats are only counted (a soak hears the same
    // game line hundreds of times).
    std::set<std::string, std::less<>> said;
    engine::Rng rng(options.seed ^ 0x5eed);
    WorldSettings world;
    world.services.adsReward = true;
    double played = 0;
    // A stop (SIGTERM, SIGINT) ends the run between two frames; a directory made for it goes.
    struct RemoveMade {
        const DataDir& data;
        ~RemoveMade() {
            std::error_code ec;
            if (data.made) std::filesystem::remove_all(data.path, ec);
        }
    } removeMade{data};
    while (played < options.seconds) {
        Session s({dir, options.seed + report.relaunches, {}}, world);
        if (!s.failure().empty()) {
            report.error = s.failure();
            return report;
        }
        s.engine().logger().AddSink([&](engine::LogLevel level, std::string_view text) {
            // The store's own lines reach standard error from the store (StoreLinesToStderr).
            if (!log || level != engine::LogLevel::Error || text.starts_with("prefs store:")) return;
            if (said.contains(text)) {
                ++report.repeatedErrorLines;
                return;
            }
            said.emplace(text);
            *log << "error: " << text << "\n";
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
        played += s.time() - start;
        ++report.relaunches;
    }
    return report;
}

}  // namespace app
