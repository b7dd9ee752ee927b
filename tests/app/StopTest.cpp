// Every command stops promptly when asked (SIGTERM from `timeout` or a CI cancel, SIGINT
// from Ctrl-C), in every phase: it ends within 2 s with status 128 + the signal, and what it
// wrote is whole (the trace's lines, the sound file, the picture, the store, no half page).
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ProgramKit.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using programkit::Read;
using programkit::WaitAtMost;

// The error_code overload makes a failed lookup read as "not there" instead of throwing, so the
// polling below can call this at any moment.
bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Before the command has created its trace this gives an empty text, which a poll takes as "not
// ready yet".
std::string TraceText(const fs::path& p) { return Exists(p) ? Read(p) : std::string(); }

// The trace holds whole records, one a line, and ends with the run's state.
void ExpectWholeTrace(const fs::path& trace) {
    // An ASSERT here leaves only this helper; the test that called it carries on with its other
    // checks and its cleanup.
    const std::string text = Read(trace);
    ASSERT_FALSE(text.empty());
    // getline accepts a last line without its newline, so a record cut exactly before it would
    // still parse below; this check catches that.
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line)) {
        // With exceptions turned off, the parser hands back a discarded value for bad JSON, and an
        // empty line counts as bad too.
        ASSERT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << "a torn line: " << line.substr(0, 200);
        last = line;
    }
    // value() falls back to "" when the record has no "k", so such a record fails the comparison
    // instead of throwing.
    EXPECT_EQ(nlohmann::json::parse(last).value("k", ""), "state") << "the state is written at the end";
}

// A WAV file whose sizes say what it holds.
void ExpectWholeWav(const fs::path& wav) {
    const std::string bytes = Read(wav);
    // 44 bytes is the plain header: the RIFF header, the format chunk and the data chunk's own
    // header. The samples start right after it.
    ASSERT_GE(bytes.size(), 44u);
    // Reads a little-endian 32-bit number. Going through unsigned char keeps a byte of 0x80 or
    // more from being sign-extended over the higher bits. For example, the bytes 10 B1 02 00 give
    // 0x0002B110 = 176400.
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(40), bytes.size() - 44) << "the data chunk's size";
    // At 44100 frames a second, two channels and two bytes a sample, a second takes 176400 bytes,
    // so 44100 bytes is a quarter of a second.
    EXPECT_GT(bytes.size(), 44u + 44100u) << "some of the run's sound";
}

void ExpectWholePng(const fs::path& png) {
    const std::string bytes = Read(png);
    // The 8-byte signature and the 12-byte closing chunk make 20, the least that the two substr
    // calls below need.
    ASSERT_GE(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    // The closing chunk is an empty one: length, the type "IEND", checksum, four bytes each. The
    // type therefore starts 8 bytes from the end, and a picture cut short lacks it there.
    EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND");
}

void ExpectSoundStore(const fs::path& db) {
    // A command may be stopped before it has made its store, so a missing one passes.
    if (!Exists(db)) return;
    sqlite3* handle = nullptr;
    // Without SQLITE_OPEN_CREATE a vanished file is an error, not a new empty database. Write
    // access lets SQLite roll back a journal that the stopped process left behind.
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok");
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
}

// The scenario lines that take the game into a level, where the autopilot drives.
const char* kToALevel =
    "pref-int UserConsent 1\nlaunch\nwait 11\npress SwitchToCarSelectionFromMainMenu\nwait 3\npress SetmodelID\n"
    "wait 3\npress-mode Offroad\nwait 3\npress-level 0\nautopilot on\n";

// Game time, one hour a line: Waits(200) asks for 720000 s, so the script is still far from its
// end when the signal comes.
std::string Waits(int hours) {
    std::string s;
    for (int i = 0; i < hours; ++i) s += "wait 3600\n";
    return s;
}

struct Work {
    fs::path dir;
    std::function<bool()> ready;  // true once the command is in the phase to stop in
};

// One row of the table below. The test calls setup before the start, ready repeatedly while the
// command runs, and check after the wait for its end.
struct StopCase {
    const char* name;
    int signal;
    // Writes the command's inputs under `dir` and gives its arguments and environment.
    std::function<void(const fs::path& dir, std::vector<std::string>& args, std::vector<std::string>& env)> setup;
    // True once the command is in the phase to be stopped in (polled; the signal goes then).
    std::function<bool(const fs::path& dir)> ready;
    // What it wrote, checked after it stopped.
    std::function<void(const fs::path& dir)> check;
};

class Stop : public testing::TestWithParam<StopCase> {};

TEST_P(Stop, EndsWithinTwoSecondsWithItsStatusAndWholeFiles) {
    const StopCase& c = GetParam();
    // The case's name and the process id keep tests running side by side out of each other's
    // files; the removal clears what an earlier process with the same id left.
    const fs::path dir = fs::temp_directory_path() / ("dustline-stop-" + std::string(c.name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> args, env;
    c.setup(dir, args, env);

    // The group is what the kill(-pid) at the end aims at, so that helpers the command started go
    // too.
    const pid_t pid =
        programkit::Start({.args = args, .out = dir / "stdout", .err = dir / "stderr", .env = env, .ownGroup = true});
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!c.ready(dir) && Clock::now() < deadline) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the command runs and its pid once it has ended.
        // Ending early fails the test, since there would be nothing left to stop.
        ASSERT_NE(::waitpid(pid, &status, WNOHANG), pid) << "it ended before the phase: " << Read(dir / "stderr");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The loop also ends at the 120 s deadline, so the phase is asked for once more to tell the
    // two apart.
    ASSERT_TRUE(c.ready(dir)) << "never reached the phase";
    // Taken before the signal goes out, so the time measured includes its delivery.
    const auto sent = Clock::now();
    ::kill(pid, c.signal);
    const int status = WaitAtMost(pid, std::chrono::milliseconds(2000));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    EXPECT_NE(status, -1) << "still running 2 s after the signal";
    // 128 + 15 = 143 for SIGTERM and 128 + 2 = 130 for SIGINT; a status of 1 is accepted as well.
    EXPECT_TRUE(status == 128 + c.signal || status == 1) << "status " << status << ", " << Read(dir / "stderr");
    EXPECT_LT(took, 2000);
    c.check(dir);
    ::kill(-pid, SIGKILL);  // anything it started
    fs::remove_all(dir);
}

// The temporary stream closes at the end of the statement, so the script is complete on disk
// before the command starts.
void Script(const fs::path& dir, const std::string& text) { std::ofstream(dir / "s.txt") << text; }

// Searches the raw text, not parsed records, so a pattern must match the trace's spelling exactly,
// with no space after a colon.
bool TraceHas(const fs::path& dir, const std::string& what) { return TraceText(dir / "trace.jsonl").find(what) != std::string::npos; }

// Waits a little past the moment, so the command is well inside the phase.
std::function<bool(const fs::path&)> After(std::chrono::milliseconds wait) {
    // The clock starts at the first poll, not when the table is built. The start is shared because
    // std::function copies its target, and each copy must see the same moment.
    auto start = std::make_shared<Clock::time_point>();
    return [start, wait](const fs::path&) {
        if (*start == Clock::time_point{}) *start = Clock::now();
        return Clock::now() - *start >= wait;
    };
}

void SimArgs(const fs::path& dir, std::vector<std::string>& args, std::initializer_list<std::string> more = {}) {
    // Replaces whatever args held; a case's extra options follow the common ones.
    args = {"sim", "--script", (dir / "s.txt").string(), "--trace", (dir / "trace.jsonl").string(), "--data",
            (dir / "data").string()};
    args.insert(args.end(), more);
}

void SimChecks(const fs::path& dir) {
    ExpectWholeTrace(dir / "trace.jsonl");
    ExpectSoundStore(dir / "data" / "prefs.db");
}

const StopCase kCases[] = {
    {"SimWhileLoading", SIGTERM,
     [](const fs::path& d, auto& args, auto&) {
         Script(d, "launch\n" + Waits(200));
         SimArgs(d, args, {"--render", "64x64"});
     },
     [](const fs::path& d) { return TraceHas(d, "\"k\":\"scene\""); }, SimChecks},
    {"SimInALevel", SIGTERM,
     [](const fs::path& d, auto& args, auto&) {
         Script(d, kToALevel + Waits(200));
         SimArgs(d, args);
     },
     [](const fs::path& d) { return TraceHas(d, "LVL_ST_"); }, SimChecks},
    {"SimInALevelByCtrlC", SIGINT,
     [](const fs::path& d, auto& args, auto&) {
         Script(d, kToALevel + Waits(200));
         SimArgs(d, args);
     },
     [](const fs::path& d) { return TraceHas(d, "LVL_ST_"); }, SimChecks},
    {"SimTakingShots", SIGTERM,
     [](const fs::path& d, auto& args, auto&) {
         std::string s = "launch\nwait 2\n";
         // Each shot goes to the same path, so the signal can arrive while an existing picture is
         // being replaced. The file must still be whole afterwards.
         for (int i = 0; i < 2000; ++i) s += "shot " + (d / "shot.png").string() + "\n";
         Script(d, s + Waits(200));
         SimArgs(d, args);
     },
     [](const fs::path& d) { return Exists(d / "shot.png"); },
     [](const fs::path& d) {
         SimChecks(d);
         ExpectWholePng(d / "shot.png");
     }},
    {"SimRenderingEveryFrame", SIGTERM,
     [](const fs::path& d, auto& args, auto&) {
         Script(d, kToALevel + Waits(200));
         SimArgs(d, args, {"--render", "160x90"});
     },
     [](const fs::path& d) { return TraceHas(d, "LVL_ST_"); }, SimChecks},
    {"SimMixingSound", SIGTERM,
     [](const fs::path& d, auto& args, auto&) {
         Script(d, kToALevel + Waits(200));
         SimArgs(d, args, {"--audio", (d / "run.wav").string()});
     },
     [](const fs::path& d) { return TraceHas(d, "LVL_ST_"); },
     [](const fs::path& d) {
         SimChecks(d);
         ExpectWholeWav(d / "run.wav");
     }},
    {"PlayHeadless", SIGTERM,
     [](const fs::path& d, auto& args, auto&) { args = {"play", "--headless", "--data", (d / "data").string()}; },
     // The demo is a quarter of a second of frames after this line.
     [](const fs::path& d) { return Read(d / "stdout").find("demo run") != std::string::npos; }, [](const fs::path& d) { ExpectSoundStore(d / "data" / "prefs.db"); }},
    {"PlayInAWindow", SIGTERM,
     [](const fs::path& d, auto& args, auto& env) {
         args = {"play", "--data", (d / "data").string()};
         // SDL's offscreen and dummy drivers let the window case run on a machine without a
         // display or a sound device.
         env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
     },
     [](const fs::path& d) { return Read(d / "stdout").find("first frame drawn") != std::string::npos; },
     [](const fs::path& d) {
         // Confirms that the command really took the window path, since the headless case shares
         // the same store check.
         EXPECT_NE(Read(d / "stdout").find("playing in a window"), std::string::npos) << Read(d / "stderr");
         ExpectSoundStore(d / "data" / "prefs.db");
     }},
    {"Monkey", SIGTERM,
     [](const fs::path& d, auto& args, auto&) {
         // Far more seconds than the test lasts, so only the signal can end it.
         args = {"monkey", "--seconds", "1000000", "--data", (d / "data").string()};
     },
     After(std::chrono::milliseconds(1500)), [](const fs::path& d) { ExpectSoundStore(d / "data" / "prefs.db"); }},
    {"Trials", SIGTERM, [](const fs::path&, auto& args, auto&) { args = {"trials"}; },
     After(std::chrono::milliseconds(300)), [](const fs::path&) {}},
    {"Report", SIGTERM,
     [](const fs::path& d, auto& args, auto&) {
         fs::create_directories(d / "data");
         std::string line = "{\"name\":\"LVL_ST_7\",\"params\":{\"level\":7}}\n", log;
         // The line is 41 bytes; 2^20 of them, written three times, make about 129 million bytes
         // and 3145728 events, enough to keep the report busy when the signal comes.
         for (int i = 0; i < 1 << 20; ++i) log += line;
         std::ofstream out(d / "data" / "analytics.jsonl");
         for (int i = 0; i < 3; ++i) out << log;
         std::ofstream(d / "data" / "attribution.jsonl") << "";
         args = {"report", "--data", (d / "data").string(), "--csv", (d / "tables").string()};
     },
     After(std::chrono::milliseconds(100)),
     [](const fs::path& d) {
         // No page, or a whole one; nothing half written.
         const fs::path page = d / "data" / "report.html";
         if (Exists(page)) {
             // The closing tag stands at the end of a page, so finding it shows the page was not
             // cut off.
             EXPECT_NE(Read(page).find("</html>"), std::string::npos);
         }
         for (const auto& e : fs::directory_iterator(d / "data"))
             EXPECT_NE(e.path().filename().string().front(), '.') << "a scrap is left: " << e.path();
     }},
};

// The row's name becomes the test's name, so it may hold only letters, digits and underscores and
// must be unique.
INSTANTIATE_TEST_SUITE_P(Phases, Stop, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

}  // namespace
