#pragma once
// `dustline play`: the game for a person. Where there is a display (and the program was
// built with the window front end) it opens a window and plays; without one, or with
// --headless, it plays a short demo run headless and prints a readable account of it.
#include <filesystem>
#include <ostream>

namespace app {

struct PlayOptions {
    // Empty: the user's data directory ($XDG_DATA_HOME/dustline, ~/.local/share/dustline)
    // in a window; a fresh temporary directory for the demo run.
    std::filesystem::path dataDir;
    bool headless = false;
};

int Play(const PlayOptions& options, std::ostream& out);

}  // namespace app
