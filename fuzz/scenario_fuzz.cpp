// The scenario runner on any script: a bad line is a script error with its line number,
// never a crash. Long waits are cut short so that one input runs in well under a second.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "app/commands/Sim.h"

namespace {

// Keeps a run short and inside its own scratch directory: at most 40 lines, `wait` and
// `frames` shortened, and no `shot` (its path would be the fuzzer's choice).
std::string Shortened(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string out, line;
    for (int n = 0; n < 40 && std::getline(in, line); ++n) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "wait") line = "wait 2";
        if (command == "frames") line = "frames 30";
        if (command == "shot") continue;
        out += line + '\n';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    app::SimOptions options;
    options.script = Shortened(std::string_view(reinterpret_cast<const char*>(data), size));
    app::RunSim(options);
    return 0;
}
