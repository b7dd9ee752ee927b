#pragma once
// `dustline sim`: runs a scenario script headless and writes the trace (JSON Lines).
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace app {

struct SimOptions {
    std::string script;               // the scenario text
    std::filesystem::path dataDir;    // empty: a fresh temporary directory, removed at the end
    std::uint64_t seed = 1;
    std::filesystem::path assetsDir;  // empty: the default scene files
    std::filesystem::path audio;      // non-empty: the run's sound goes there as a WAV file
    // --render WxH: every frame is rendered offscreen at this size (0: only `shot`
    // renders, at 1280x720).
    int renderWidth = 0, renderHeight = 0;
};

struct SimResult {
    int exitCode = 0;                 // 0 ran to the end, 2 script error, 1 other failure
    std::string error;                // the one line for standard error, when exitCode != 0
};

// Runs the scenario; the trace goes to `trace` (one record a line) as it is made: what a
// frame traced is written out and flushed before the next frame runs, and a trace that
// cannot be written ends the run with status 1. Nothing of the trace is kept in memory
// beyond the frame that made it.
SimResult RunSim(const SimOptions& options, std::ostream* trace = nullptr);

// The script's commands as the command list shows them (`drive THROTTLE STEER [BRAKE]`),
// in their table's order.
std::vector<std::string> ScriptCommands();
// The command list that `dustline sim --help` ends with: each command and what it does.
std::string ScriptHelp();

}  // namespace app
