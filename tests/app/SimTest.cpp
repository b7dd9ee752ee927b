// The scenario runner: script parsing and its errors, the trace's form, repeatability.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ProgramKit.h"
#include "TraceKit.h"
#include "app/commands/Sim.h"
#include "engine/Store.h"

namespace {

using tracekit::OfKind;
using tracekit::RunScript;

// Tests the scenario runner in process, through RunScript, Simulate and RunSim, and as a program,
// through its command line, exit status and output files. Status 0 is a finished run, 2 a script
// error, and 1 a bad command line or a run that could not go on. Where a test needs a kill, a full
// device or a file size limit, it uses a child process, so the test program itself is not hit. An
// ErrorCase pairs a script with the line, counted from 1, at which it must be refused and a piece
// of the message.
struct ErrorCase {
    const char* script;
    int line;
    const char* fragment;
};

class ScriptErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ScriptErrors, EndTheRunWithStatusTwoAndTheLineNumber) {
    const auto& c = GetParam();
    auto r = RunScript(c.script);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.error.find("line " + std::to_string(c.line) + ":"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(c.fragment), std::string::npos) << r.error;
    // Calling back() on an empty vector is undefined, so this check has to stop the test first.
    ASSERT_FALSE(r.records.empty());
    EXPECT_EQ(r.records.back()["k"], "state");  // the run still ends with its state record
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptErrors,
    testing::Values(ErrorCase{"# comment\n\nfly away\n", 3, "unknown command"},
                    ErrorCase{"pref-int Key notanumber\n", 1, "not a 32-bit integer"},
                    ErrorCase{"pref-int Key 99999999999\n", 1, "not a 32-bit integer"},
                    ErrorCase{"analytics maybe\n", 1, "ok|fail|never"},
                    ErrorCase{"ads-fill inter3 on\n", 1, "inter1"},
                    ErrorCase{"wait 1\n", 1, "not running"},
                    ErrorCase{"launch\nwait -1\n", 2, "seconds"},
                    ErrorCase{"launch\nframes 2\npress NoSuchOperation\n", 3, "no active button"},
                    ErrorCase{"launch\nlaunch\n", 2, "already running"},
                    ErrorCase{"launch\nbuttons extra\n", 2, "no argument"},
                    ErrorCase{"autopilot maybe\n", 1, "on|off"},
                    ErrorCase{"launch\nautopilot\n", 2, "one argument"},
                    // Would wrap round to level 0 if it were narrowed to an int.
                    ErrorCase{"launch\npress-level 4294967296\n", 2, "not a level index"},
                    // Bounded so that one line cannot run for hours.
                    ErrorCase{"launch\nwait 1e9\n", 2, "seconds"},
                    ErrorCase{"launch\nwait 3600.5\n", 2, "seconds"},
                    ErrorCase{"launch\nframes 99999999999\n", 2, "frame count"},
                    ErrorCase{"launch\nframes 216001\n", 2, "frame count"},
                    ErrorCase{"ads-reward sometimes\n", 1, "on|off|twice|after-close|early"},
                    ErrorCase{"ads-fail inter9\n", 1, "inter1"},
                    ErrorCase{"ads-show rewarded loud\n", 1, "normal|silent"},
                    ErrorCase{"ads-show rewarded\n", 1, "2 arguments"},
                    ErrorCase{"ads-thread sideways\n", 1, "main|background"},
                    // The driving inputs within their ranges, as the controls give them.
                    ErrorCase{"launch\ndrive 1.5 0\n", 2, "THROTTLE 1.5 is out of its range -1..1"},
                    ErrorCase{"launch\ndrive 0 -2\n", 2, "STEER -2 is out of its range -1..1"},
                    ErrorCase{"launch\ndrive 0 0 -0.1\n", 2, "BRAKE -0.1 is out of its range 0..1"},
                    ErrorCase{"launch\ndrive nan 0\n", 2, "THROTTLE 'nan' is not a number"},
                    ErrorCase{"launch\ndrive 1\n", 2, "drive"}));

// What an error line echoes of the script is escaped: it is one line of printable text
// whatever bytes the script holds.
TEST(ScriptErrorText, EscapesControlAndBinaryBytes) {
    // The explicit lengths 8 and 6 are needed because a string made from a plain literal ends at
    // its first zero byte; the second part would come out empty.
    const std::string script = std::string("fly\x01\x7f\xff\xfe\n", 8) + std::string("\0away\n", 6);
    // The second script puts a terminal's clear-screen sequence and a zero byte into an
    // operation's name, so the message of a failed press is covered as well as that of an unknown
    // command.
    for (const std::string& text : {script, "launch\npress Op\x1b[2J" + std::string(1, '\0') + "x\n"}) {
        auto r = RunScript(text);
        ASSERT_EQ(r.exitCode, 2);
        // Read as unsigned char, byte 0xff is 255 and fails the upper bound; as a signed char it
        // would be negative. The range also rules out a newline.
        for (unsigned char c : r.error) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(c) << " in " << r.error;
    }
    EXPECT_NE(RunScript(script).error.find("fly\\x01\\x7f\\xff\\xfe"), std::string::npos) << RunScript(script).error;
}

// The seed is an unsigned 64-bit number; anything else is a usage error (status 1), never
// wrapped round into some other seed.
TEST(SimCommandLine, RefusesASeedOutsideSixtyFourBits) {
    struct Case {
        const char* seed;
        int status;
    };
    // 18446744073709551615 is the largest 64-bit value and is taken; one more is refused. A
    // wrapping parser would turn -1 into that same largest value, and a lenient one would read 1x
    // as 1.
    for (const Case& c : {Case{"-1", 1}, Case{"18446744073709551616", 1}, Case{"99999999999999999999999", 1},
                          Case{"1x", 1}, Case{"18446744073709551615", 0}, Case{"0", 0}}) {
        // The script comes from standard input, which is empty here, so the status depends on the
        // seed alone.
        const std::string command = std::string(DUSTLINE_BINARY) + " sim --script - --seed " + c.seed +
                                    " </dev/null >/dev/null 2>&1";
        const int raw = std::system(command.c_str());
        // WEXITSTATUS means something only for a process that exited by itself, so that is
        // established first.
        ASSERT_TRUE(WIFEXITED(raw)) << command;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << "--seed " << c.seed;
    }
}

TEST(Sim, SameScriptAndSeedGiveTheSameBytes) {
    const std::string script = "launch\nwait 12\nbuttons\npress SwitchToCarSelectionFromMainMenu\nwait 3\ndump\n";
    std::ostringstream a, b;
    auto ra = RunScript("pref-int UserConsent 1\n" + script, 7, &a);
    auto rb = RunScript("pref-int UserConsent 1\n" + script, 7, &b);
    EXPECT_EQ(ra.exitCode, 0) << ra.error;
    EXPECT_EQ(a.str(), b.str());
    // Two empty traces would be equal too; the size shows there was something to compare.
    EXPECT_GT(a.str().size(), 1000u);
}

// The SDKs' own threads and their hazards change nothing of that: the frame in which a
// callback is due waits for it.
TEST(Sim, RunsWithCallbacksOnTheSdksThreadsAreTheSameBytesEveryTime) {
    // Combines background callbacks with an early reward, a silent interstitial and a failing
    // load, so any dependence on thread timing would have a chance to reorder the trace.
    const std::string script = "pref-int UserConsent 1\nads-thread background\nads-reward early\n"
                               "ads-show inter2 silent\nads-fail appopen\nlaunch\nwait 12\n"
                               "press SwitchToCarSelectionFromMainMenu\nwait 3\npress SwapModel 1\nwait 1\nbuttons\ndump\n";
    std::ostringstream a, b;
    auto ra = RunScript(script, 3, &a);
    auto rb = RunScript(script, 3, &b);
    EXPECT_EQ(ra.exitCode, 0) << ra.error;
    EXPECT_EQ(a.str(), b.str());
    // Makes sure the failing load really happened and left its line, so the equality above covers
    // it.
    EXPECT_NE(a.str().find("Ad load failed"), std::string::npos);
}

TEST(Sim, RecordsCarryTimeWithThreeDecimalsFrameAndKind) {
    std::ostringstream out;
    auto r = RunScript("launch\nframes 90\ndump\n", 1, &out);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    std::istringstream lines(out.str());
    std::string line, last;
    while (std::getline(lines, line)) {
        // The prefix fixes the time as the first key of each line; the check after the loop also
        // fixes the order time, frame, kind.
        ASSERT_EQ(line.rfind("{\"t\":", 0), 0u) << line;
        last = line;
    }
    // 90 frames at 60 per second.
    EXPECT_EQ(last.rfind("{\"t\":1.500,\"f\":90,\"k\":\"state\"", 0), 0u) << last;
}

TEST(Sim, ScriptPrefsAreNotTracedButTheGamesWritesAre) {
    // The text of Note has a blank in it and must come back whole in the state record.
    auto r = RunScript("pref-int UserConsent 1\npref-string Note hello world\nlaunch\nframes 2\n");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    for (auto& p : OfKind(r, "pref")) {
        EXPECT_NE(p["key"], "UserConsent");
        EXPECT_NE(p["key"], "Note");
    }
    bool rewardedLevelCleared = false;
    // Gathers over all pref records: one write of 0 by the game is enough, and it shows that the
    // trace does carry the game's own writes.
    for (auto& p : OfKind(r, "pref")) rewardedLevelCleared |= p["key"] == "RewardedLevel" && p["int"] == 0;
    EXPECT_TRUE(rewardedLevelCleared);
    auto state = OfKind(r, "state").back();
    EXPECT_EQ(state["prefs"]["Note"], "hello world");
    EXPECT_EQ(state["prefs"]["UserConsent"], 1);
}

TEST(Sim, RelaunchKeepsTheStoreAndTheClock) {
    auto r = RunScript("launch\nwait 1\nrelaunch\nframes 1\ndump\n");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    auto scenes = OfKind(r, "scene");
    ASSERT_GE(scenes.size(), 2u);
    // The first scene record belongs to `launch` and the second to `relaunch`, which starts again
    // from scene 0.
    EXPECT_EQ(scenes[1]["index"], 0);
    EXPECT_DOUBLE_EQ(scenes[1]["t"].get<double>(), 1.0);  // time goes on across the relaunch
    // The first state record is the one `dump` made: 60 frames for the second waited plus one
    // after the relaunch give 61.
    EXPECT_EQ(OfKind(r, "state").front()["f"], 61);
}

TEST(Sim, DataDirectoryKeepsStateBetweenRuns) {
    auto dir = std::filesystem::temp_directory_path() / ("dustline-simtest-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // The name can come up again in another test run, so whatever is left under it is cleared
    // before the store is used.
    std::filesystem::remove_all(dir);
    app::SimOptions o;
    o.dataDir = dir;
    // Nothing is launched in either run: the pref must reach the disk from the script line alone,
    // and the second run can know the 4 only from the data directory.
    o.script = "pref-int CurrentLevel 4\n";
    ASSERT_EQ(tracekit::Simulate(o).exitCode, 0);
    o.script = "dump\n";
    auto r = tracekit::Simulate(o);
    EXPECT_EQ(OfKind(r, "state").front()["prefs"]["CurrentLevel"], 4);
    std::filesystem::remove_all(dir);
}

TEST(Sim, ASceneThatCannotBeBuiltFailsTheRunWithStatusOne) {
    const auto empty = std::filesystem::temp_directory_path() / ("dustline-simtest-noassets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    app::SimOptions o;
    o.script = "launch\nframes 1\n";
    // The directory exists but holds no scene. The script itself is correct, so the status must be
    // 1 and not the 2 of a script error.
    o.assetsDir = empty;
    auto r = tracekit::Simulate(o);
    // Removed before the checks, so a failed assertion leaves no directory behind.
    std::filesystem::remove_all(empty);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.error.find("scene 0"), std::string::npos) << r.error;
    ASSERT_FALSE(r.records.empty());
    EXPECT_EQ(r.records.back()["k"], "state");
}

TEST(Sim, WithoutADataDirectoryTheRunStartsFromAnEmptyStore) {
    // Leftovers of crashed runs of an earlier process with this process's id, under the
    // names such runs would have used.
    std::vector<std::filesystem::path> leftovers;
    const auto tmp = std::filesystem::temp_directory_path();
    // The temporary handle goes away at the end of this statement, before prefs.db is copied
    // below.
    engine::Store::Open(tmp / "dustline-simtest-leftover")->SetInt("Leftover", 1);
    // Which number the next run will take depends on how many ran earlier in this process, so 200
    // of the possible names are planted.
    for (int n = 1; n <= 200; ++n) {
        auto dir = tmp / ("dustline-sim-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        // A directory already there was not made by this test; skipping it keeps it off the list
        // that is deleted below.
        if (std::filesystem::exists(dir)) continue;
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(tmp / "dustline-simtest-leftover" / "prefs.db", dir / "prefs.db");
        leftovers.push_back(dir);
    }
    auto r = RunScript("dump\n");
    for (auto& dir : leftovers) std::filesystem::remove_all(dir);
    std::filesystem::remove_all(tmp / "dustline-simtest-leftover");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    // If the run had picked up a planted store, Leftover would be among the prefs.
    EXPECT_EQ(OfKind(r, "state").front()["prefs"], nlohmann::ordered_json::object());
}

// What the store says as it opens reaches the trace's log and standard error, and progress
// that is there but cannot be opened stops the run (status 1) instead of being played over.
TEST(SimStore, OpeningTroubleIsInTheTraceAndOnStandardError) {
    namespace fs = std::filesystem;
    // One state of the store's file: make creates it at the given path before the run, status is
    // the exit status expected, and said must appear both on standard error and in the trace.
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> make;
        int status;
        const char* said;
    };
    // 5000 letters are no database, so the file is moved aside and the run goes on with status 0.
    // A directory in the file's place cannot be opened at all, and the run ends with status 1.
    const std::vector<Case> cases = {
        {"damaged", [](const fs::path& file) { std::ofstream(file) << std::string(5000, 'x'); }, 0, "moved it to"},
        {"a directory", [](const fs::path& file) { fs::create_directories(file); }, 1, "cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fs::temp_directory_path() / ("dustline-simstore-" + std::to_string(::getpid()) + c.name);
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
        c.make(dir / "data" / "prefs.db");
        std::ofstream(dir / "script.txt") << "launch\nframes 2\n";
        // The case name "a directory" has a blank in it and is part of the path, so the shell
        // needs the quotes.
        auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };
        const std::string command = std::string(DUSTLINE_BINARY) + " sim --script " + quoted(dir / "script.txt") +
                                    " --data " + quoted(dir / "data") + " --trace " + quoted(dir / "trace.jsonl") +
                                    " 2>" + quoted(dir / "stderr.txt");
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status);

        std::ifstream stderrFile(dir / "stderr.txt");
        const std::string stderrText((std::istreambuf_iterator<char>(stderrFile)), std::istreambuf_iterator<char>());
        EXPECT_NE(stderrText.find("prefs store: "), std::string::npos) << stderrText;
        EXPECT_NE(stderrText.find(c.said), std::string::npos) << stderrText;

        std::ifstream trace(dir / "trace.jsonl");
        bool traced = false;
        for (std::string line; std::getline(trace, line);) {
            // A line that is not whole JSON makes parse throw, which fails the test; the trace
            // must be readable even from the run that was stopped.
            const auto record = nlohmann::json::parse(line);
            traced |= record["k"] == "log" && record["level"] == "error" &&
                      record["text"].get<std::string>().find(c.said) != std::string::npos;
        }
        EXPECT_TRUE(traced);
        fs::remove_all(dir);
    }
}

}  // namespace

// ---- writing the trace out ----

namespace trace_out {

// A stream that takes `room` bytes and then fails, as a full disk does.
class FullAfter : public std::streambuf {
public:
    // No buffer is set up, so each write to the stream arrives at xsputn or overflow and is
    // counted in attempts.
    explicit FullAfter(std::size_t room) : room_(room) {}
    std::size_t taken = 0, attempts = 0;

protected:
    // Takes what still fits and returns that count; a count below n makes the ostream go bad. With
    // room for 300 and 250 taken, a write of 100 takes 50 and returns 50, and the next one returns
    // 0. taken never passes room_, so the unsigned subtraction cannot wrap.
    std::streamsize xsputn(const char*, std::streamsize n) override {
        ++attempts;
        const auto fits = static_cast<std::streamsize>(std::min<std::size_t>(room_ - taken, static_cast<std::size_t>(n)));
        taken += static_cast<std::size_t>(fits);
        return fits;
    }
    // Single characters go through xsputn as well, so they use up the same room and count as
    // attempts.
    int_type overflow(int_type ch) override {
        char c = static_cast<char>(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }

private:
    std::size_t room_;
};

using programkit::Read;
using programkit::Wait;

// Makes a directory named after the test and this process's id, so test programs running side by
// side do not share one. It is not emptied first, and the caller removes it.
std::filesystem::path Scratch(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("dustline-simtest-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace trace_out

TEST(Sim, ATraceThatCannotBeWrittenEndsTheRunWithStatusOne) {
    using namespace trace_out;
    {
        // In the middle of a long wait: the run stops at the failed write and tries no more.
        FullAfter full(300);
        std::ostream out(&full);
        app::SimOptions o;
        // Asks for two simulated hours; the attempt count below would be far higher if frames went
        // on writing after the first failure.
        o.script = "launch\nwait 3600\nwait 3600\n";
        const auto r = app::RunSim(o, &out);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.error.find("the trace cannot be written"), std::string::npos) << r.error;
        EXPECT_EQ(full.attempts, 2u) << "the launch's records, then a frame's that ran out of room";
    }
    {
        // The program, onto a full device: status 1 and one line on standard error.
        const auto dir = Scratch("full");
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before the child opens it. /dev/full is the Linux device on which writes fail for
        // lack of space.
        std::ofstream(dir / "s.txt") << "launch\nwait 2\n";
        const pid_t pid =
            programkit::Start({.args = {"sim", "--script", (dir / "s.txt").string(), "--trace", "/dev/full"}, .err = dir / "err"});
        EXPECT_EQ(Wait(pid), 1);
        // The whole text is compared, so a second line or a repeated message would fail too.
        EXPECT_EQ(Read(dir / "err"), "dustline sim: the run failed: the trace cannot be written\n");
        std::filesystem::remove_all(dir);
    }
}

TEST(Sim, AKilledRunLeavesWholeLinesUpToItsLastFrame) {
    using namespace trace_out;
    // A run that traces something every frame, killed at a few points while it writes.
    std::string script = "pref-int UserConsent 1\nlaunch\n";
    // Enough rounds that the program is still at work when the last and largest size is reached.
    for (int i = 0; i < 200000; ++i) script += "buttons\nframes 1\n";
    const auto dir = Scratch("kill");
    std::ofstream(dir / "s.txt") << script;
    for (std::size_t killAt : {1000u, 30000u, 200000u}) {
        SCOPED_TRACE(killAt);
        const auto trace = dir / "trace.jsonl";
        // The trace of the round before would satisfy the size check at once, before the new child
        // had written anything.
        std::filesystem::remove(trace);
        const pid_t pid =
            programkit::Start({.args = {"sim", "--script", (dir / "s.txt").string(), "--trace", trace.string()}, .err = dir / "err"});
        // Records reach the file as the frames go, long before any buffer would fill.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto size = [&] {
            // The child may not have created the file yet; the error code form then gives 0
            // instead of throwing.
            std::error_code ec;
            const auto n = std::filesystem::file_size(trace, ec);
            return ec ? 0 : n;
        };
        // The deadline ends the loop if the child stops early or writes nothing, and the size
        // assertion below then reports it.
        while (size() < killAt && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(pid, SIGKILL);
        // The child is waited for before the file is read, so nothing can be added to it in
        // between.
        Wait(pid);
        const std::string text = Read(trace);
        ASSERT_GE(text.size(), killAt);
        EXPECT_EQ(text.back(), '\n');
        std::istringstream lines(text);
        std::string line;
        int frames = 0;
        while (std::getline(lines, line)) {
            // With exceptions off, a broken line gives a discarded value, and the assertion can
            // then print the line itself.
            const auto record = nlohmann::ordered_json::parse(line, nullptr, false);
            ASSERT_FALSE(record.is_discarded()) << line;
            if (record["k"] == "buttons") ++frames;
        }
        EXPECT_GT(frames, 0);
    }
    std::filesystem::remove_all(dir);
}

namespace {

// Set-up lines before `launch` go into a store of their own; on a disk that takes nothing
// they reached no file, and the game's store must still start with them (the run would
// otherwise play as a new player).
TEST(Sim, SetUpPrefsBeforeLaunchSurviveADiskThatTakesNothing) {
    const auto dir = std::filesystem::temp_directory_path() / ("dustline-simtest-fulldisk-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    int fd[2];
    ASSERT_EQ(::pipe(fd), 0);
    // The file size limit holds for a whole process, and an unprivileged one cannot raise its hard
    // limit again, so it is set in a child and the other tests keep writing.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fd[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // With a limit of 0 no file can grow. Exceeding it normally kills the process with
        // SIGXFSZ; as that signal is ignored, the write fails with an error instead, as on a full
        // disk.
        const rlimit limit{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        app::SimOptions o;
        o.dataDir = dir / "data";
        o.script = "pref-int UserConsent 1\npref-string Greeting hello there\nlaunch\nframes 2\ndump\n";
        // The trace is collected in memory and sent through the pipe, which the file size limit
        // does not affect.
        std::ostringstream trace;
        app::RunSim(o, &trace);
        const std::string text = trace.str();
        (void)!::write(fd[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fd[1]);
    // read reports the end only when no write end is left open, which is why the parent closed its
    // own copy first.
    std::string text;
    char buffer[65536];
    // Drains the pipe before waiting for the child. The trace may be larger than the pipe holds;
    // the child would then block in write while the parent waited for it to exit.
    for (ssize_t n; (n = ::read(fd[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd[0]);
    ::waitpid(child, nullptr, 0);
    std::filesystem::remove_all(dir);

    nlohmann::ordered_json state;
    std::istringstream lines(text);
    // Keeps the last state record and passes over lines that do not parse. If the child died
    // without one, state stays null and the assertion prints the start of what did arrive.
    for (std::string line; std::getline(lines, line);)
        if (auto r = nlohmann::ordered_json::parse(line, nullptr, false); !r.is_discarded() && r["k"] == "state") state = r;
    ASSERT_FALSE(state.is_null()) << text.substr(0, 2000);
    EXPECT_EQ(state["prefs"]["UserConsent"], 1);
    EXPECT_EQ(state["prefs"]["Greeting"], "hello there");
}

}  // namespace
