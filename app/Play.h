#pragma once
// `dustline play`: the game for a person. Without a window it plays a short demo run
// headless and prints a readable account of it.
#include <filesystem>
#include <ostream>

namespace app {

struct PlayOptions {
    std::filesystem::path dataDir;  // empty: a fresh temporary directory
    bool headless = false;
};

int Play(const PlayOptions& options, std::ostream& out);

}  // namespace app
