#pragma once
// `dustline monkey`: a soak run. It plays the game headless by random taps, back presses,
// obstacle hits and finishes for a while, and counts the callbacks that ended in a fault.
#include <cstdint>
#include <filesystem>
#include <ostream>

namespace app {

struct MonkeyOptions {
    double seconds = 600;           // game time to play
    std::uint64_t seed = 1;
    std::filesystem::path dataDir;  // empty: a fresh temporary directory
    bool fresh = true;              // start as a new player (else keep what dataDir holds)
};

struct MonkeyReport {
    std::uint64_t actions = 0;
    std::uint64_t relaunches = 0;
    std::uint64_t faults = 0;
    std::uint64_t levelsCompleted = 0;  // "LevelCount" at the end
};

MonkeyReport RunMonkey(const MonkeyOptions& options, std::ostream* log = nullptr);

}  // namespace app
