#pragma once
// `dustline monkey`: a soak run. It plays the game headless by random taps, back presses,
// obstacle hits and finishes for a while, and counts the callbacks that ended in a fault.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

namespace app {

struct MonkeyOptions {
    double seconds = 600;           // game time to play
    std::uint64_t seed = 1;
    // Empty: a new temporary directory, made for the run and removed after it. Otherwise
    // the player's directory: it is played on as it stands and never deleted.
    std::filesystem::path dataDir;
    // Start as a new player: dataDir must then be missing or empty (the run is refused
    // otherwise), since a fresh start never clears what someone else put there.
    bool fresh = false;
};

struct MonkeyReport {
    std::uint64_t actions = 0;
    std::uint64_t relaunches = 0;
    std::uint64_t faults = 0;
    std::uint64_t levelsCompleted = 0;  // levels completed: every "LVL_CMP_" event of the run
    std::uint64_t repeatedErrorLines = 0;  // error lines not written again to the log
    std::string error;                  // why the run was refused; empty when it ran
};

// Error lines of the game's log go to `log`, each distinct line once. A refused store (a
// prefs.db that cannot be opened) is an error: the run does not play over that progress.
MonkeyReport RunMonkey(const MonkeyOptions& options, std::ostream* log = nullptr);

}  // namespace app
