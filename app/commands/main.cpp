// dustline: the game. `dustline sim` runs a scenario headless; `dustline play` plays;
// `dustline report` turns a data directory's event logs into the studio's report;
// `dustline trials` measures the vehicles for the showroom.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include <CLI/CLI.hpp>

#include "app/commands/Monkey.h"
#include "app/commands/Play.h"
#include "app/studio/Report.h"
#include "app/commands/Sim.h"
#include "app/process/Stop.h"
#include "app/commands/VehicleTrials.h"
#include "engine/Files.h"

namespace {

// A scenario is a few thousand lines; this bound only keeps /dev/zero from being read for ever.
constexpr std::size_t kMaxScriptBytes = 64u << 20;
// Offscreen frames beyond 4K cost gigabytes of memory in software GL and show nothing more.
constexpr int kMinRenderSide = 16, kMaxRenderSide = 4096;

// One side of --render: decimal digits only (no sign, no blank), within the bounds.
bool RenderSide(std::string_view text, int& side) {
    // Five characters at most keep the value small enough that from_chars cannot overflow an int,
    // which is why its result goes unchecked: "01280" is read as 1280, while "001280" is refused
    // for its length.
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    std::from_chars(text.data(), text.data() + text.size(), side);
    return side >= kMinRenderSide && side <= kMaxRenderSide;
}

// Runs the sim subcommand and gives its exit status. The frame size, the file names and the script
// are checked before the trace file is opened, because opening it empties whatever trace was
// there. An empty path or render text means the option was left out; the two Given flags tell that
// apart from an option passed with an empty value.
int RunSimCommand(const std::string& scriptPath, const std::string& dataDir, std::uint64_t seed,
                  const std::string& tracePath, const std::string& audioPath, const std::string& render,
                  bool audioGiven, bool traceGiven) {
    app::SimOptions options;
    if (!render.empty()) {
        // The text is split at the first x, so "1280x720" gives 1280 and 720; in "1280x720x2" the
        // second side would be "720x2", which RenderSide refuses for its letter. With no x at all
        // the test stops before the substr calls.
        const auto x = render.find('x');
        int w = 0, h = 0;
        if (x == std::string::npos || !RenderSide(std::string_view(render).substr(0, x), w) ||
            !RenderSide(std::string_view(render).substr(x + 1), h)) {
            std::cerr << "dustline sim: --render takes WxH, each side from " << kMinRenderSide << " to "
                      << kMaxRenderSide << " pixels, such as 1280x720\n";
            return 1;
        }
        options.renderWidth = w;
        options.renderHeight = h;
    }
    // Without this test `--audio ""` would look just like no --audio, and an empty --trace would
    // quietly send the trace to standard output.
    if ((audioGiven && audioPath.empty()) || (traceGiven && tracePath.empty())) {
        std::cerr << "dustline sim: " << (audioGiven && audioPath.empty() ? "--audio" : "--trace")
                  << " takes a file name\n";
        return 1;
    }
    if (const std::string why = engine::files::ReadText(scriptPath, kMaxScriptBytes, options.script); !why.empty()) {
        std::cerr << "dustline sim: cannot read the script " << scriptPath << ": " << why << "\n";
        return 1;
    }
    // Reading the script can take long when it comes from standard input, so a stop asked for
    // meanwhile is honoured here, before the run starts and before an old trace is emptied.
    if (app::StopRequested()) return app::StoppedStatus(app::StopSignal());
    options.dataDir = dataDir;
    options.seed = seed;
    options.audio = audioPath;

    // Declared outside the if so that it outlives the run: out points either at this file or at
    // std::cout, and RunSim writes through that pointer.
    std::ofstream file;
    std::ostream* out = &std::cout;
    if (!tracePath.empty()) {
        file.open(tracePath, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::cerr << "dustline sim: cannot write the trace " << tracePath << ": " << std::strerror(errno) << "\n";
            return 1;
        }
        out = &file;
    }
    const app::SimResult result = app::RunSim(options, out);
    out->flush();
    // Closing pushes out the last buffered bytes, so a full disk may show only now; hence the test
    // after close. It is reported only when the run itself succeeded, otherwise the run's own
    // error and status below take precedence.
    if (file.is_open()) {
        file.close();
        if (!file && result.exitCode == 0) {
            std::cerr << "dustline sim: cannot write the trace " << tracePath << "\n";
            return 1;
        }
    }
    if (result.exitCode != 0) std::cerr << "dustline sim: " << result.error << "\n";
    return result.exitCode;
}

// A seed is the decimal text of an unsigned 64-bit number, nothing else: "-1" or a number
// past 64 bits is refused rather than wrapped round into some other seed.
std::string SeedError(const std::string& text) {
    // from_chars takes no leading blank or plus and, for an unsigned type, no minus. The test of p
    // catches leftovers, as in "12x", and ec a value such as 18446744073709551616. An empty string
    // is how a CLI11 validator says the text is fine.
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || p != end) return "--seed: '" + text + "' is not a number from 0 to 18446744073709551615";
    return {};
}

// Expects text that SeedError has passed, or the default "1", so the conversion's result is not
// looked at; text that is no number would become seed 0.
std::uint64_t SeedOf(const std::string& text) {
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

CLI::Validator SeedValidator() { return CLI::Validator(SeedError, "SEED", "seed"); }

}  // namespace

// Describes the subcommands to CLI11, parses the arguments and runs the one chosen. CLI11 writes
// the parsed values straight into the local strings and option structs, so these have to stay
// alive until cli.parse is done.
int main(int argc, char** argv) {
    // Before anything else runs: SIGTERM and SIGINT stop every command in an orderly way.
    app::InstallStopHandlers();
    app::KeepSignalsFromSdl();
    CLI::App cli{"Dustline, an offroad driving game"};
    // No subcommand is allowed too: plain `dustline` falls through to Play at the end, with the
    // default PlayOptions.
    cli.require_subcommand(0, 1);

    std::string script, dataDir, tracePath, audioPath, render;
    // Seeds are kept as text so that SeedValidator sees what was typed; SeedOf makes the number
    // once parsing has passed.
    std::string seed = "1", monkeySeed = "1";
    auto* sim = cli.add_subcommand("sim", "Run a scenario script headless and write its trace");
    sim->add_option("--script", script, "The scenario (- reads standard input)")->required();
    sim->add_option("--data", dataDir, "Directory of the persistent state (default: a fresh temporary one)");
    sim->add_option("--seed", seed, "Seed of the random numbers")->default_val("1")->check(SeedValidator());
    auto* traceOption = sim->add_option("--trace", tracePath, "Where the trace goes (default: standard output)");
    auto* audioOption = sim->add_option("--audio", audioPath, "Mix the run's sound in game time into this WAV file");
    sim->add_option("--render", render,
                    "Render every frame offscreen at WxH pixels, each side from 16 to 4096 (shot uses this size)");
    sim->footer(app::ScriptHelp());

    app::PlayOptions play;
    auto* playCmd = cli.add_subcommand(
        "play", "Play the game: in a window where there is a display, else a headless demo run with a summary");
    playCmd->add_option("--data", play.dataDir, "Directory of the persistent state");
    playCmd->add_flag("--headless", play.headless, "Never open a window");

    app::MonkeyOptions monkey;
    auto* monkeyCmd = cli.add_subcommand("monkey", "Soak run: random play headless, counting faults");
    monkeyCmd->add_option("--seconds", monkey.seconds, "Game time to play")->default_val(600);
    monkeyCmd->add_option("--seed", monkeySeed, "Seed of the random play")->default_val("1")->check(SeedValidator());
    monkeyCmd->add_option("--data", monkey.dataDir,
                          "Directory of the persistent state, played on as it stands and never deleted "
                          "(default: a new temporary one)");
    monkeyCmd->add_flag("--fresh", monkey.fresh, "Start as a new player (the --data directory must be missing or empty)");

    app::ReportOptions report;
    auto* reportCmd = cli.add_subcommand("report", "Write the studio report (HTML, and CSV) of a data directory's logs");
    reportCmd->add_option("--data", report.dataDir, "Directory holding analytics.jsonl and attribution.jsonl")->required();
    reportCmd->add_option("--out", report.outFile, "Where the page goes (default: DIR/report.html)");
    reportCmd->add_option("--csv", report.csvDir, "Also write funnel.csv, levels.csv and ads.csv in this directory");

    app::TrialsOptions trials;
    auto* trialsCmd = cli.add_subcommand(
        "trials", "Drive every vehicle on flat ground and write its acceleration, top speed, cornering and stopping");
    trialsCmd->add_option("--scene", trials.scene, "The level scene whose vehicle templates are driven "
                                                   "(default: the assets' level.json)");
    trialsCmd->add_option("--out", trials.outFile, "Where the figures go (default: standard output)");

    // CLI11 throws for --help as well: cli.exit prints the text and gives 0 for help, another
    // number for a real usage error.
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A usage error is not a script error (status 2 belongs to those): any other failure is 1.
        return cli.exit(e) == 0 ? 0 : 1;
    }
    // A Stopped that unwinds out of a command is caught below and becomes status 128 + signal, 130
    // for SIGINT.
    try {
        if (*sim)
            return RunSimCommand(script, dataDir, SeedOf(seed), tracePath, audioPath, render, audioOption->count() > 0,
                                 traceOption->count() > 0);
        if (*reportCmd) return app::RunReport(report, std::cout, std::cerr);
        if (*trialsCmd) return app::RunTrials(trials, std::cout, std::cerr);
        if (*monkeyCmd) {
            monkey.seed = SeedOf(monkeySeed);
            const app::MonkeyReport r = app::RunMonkey(monkey, &std::cerr);
            if (!r.error.empty()) {
                std::cerr << "dustline monkey: " << r.error << "\n";
                return 1;
            }
            if (r.repeatedErrorLines > 0)
                std::cerr << "dustline monkey: " << r.repeatedErrorLines << " more error lines repeated those above\n";
            std::cout << "monkey: " << r.actions << " actions, " << r.relaunches << " launches, " << r.faults
                      << " faults, " << r.levelsCompleted << " levels completed\n";
            return r.faults == 0 ? 0 : 1;
        }
        return app::Play(play, std::cout);
    } catch (const app::Stopped& stopped) {
        // What the command had is written; the status says it did not finish.
        std::cerr << "dustline: " << stopped.what() << "\n";
        return app::StoppedStatus(stopped.signal);
    }
}
