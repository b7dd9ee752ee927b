// A player's phone kills the game at any moment. A child `dustline sim` playing level after
// level is killed with SIGKILL at random points of its progress (a number of trace lines
// written, drawn from a fixed seed, so each trial kills at the same point of the run
// whatever the machine's speed); each time the store must pass SQLite's integrity check,
// the game must relaunch on it, and every write the trace had shown as done must still be
// there. DUSTLINE_KILL_TRIALS sets the number of trials (default 24), spread over four
// shards that run side by side.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "ProgramKit.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Levels played one after another, so that the store is written all the way through.
std::string LongRun() {
    std::string s = "pref-int UserConsent 1\nremote {\"AdsToUnlockGiveAwayCar\":0}\nlaunch\nwait 11\n"
                    "press SwitchToCarSelectionFromMainMenu\nwait 3\npress SetmodelID\nwait 3\n"
                    "press-mode Offroad\nwait 3\npress-level 0\nwait 8\n";
    for (int level = 0; level < 12; ++level) s += "finish\nwait 10\npress Continue\nwait 8\n";
    return s;
}

// Starts `dustline sim`; its standard error goes to a file in `dir`.
pid_t StartSim(const fs::path& dir, const fs::path& script, const fs::path& trace, const fs::path& data) {
    return programkit::Start({.args = {"sim", "--script", script.string(), "--trace", trace.string(), "--data", data.string()},
                              .err = dir / "stderr.txt"});
}

using programkit::Wait;

// SQLite's integrity check of the store as the next launch finds it. A copy is opened for
// writing, as the game opens it, so that a write-ahead log or a journal that the kill left
// behind is recovered first; a read-only reader cannot do that and would fail on a sound file.
std::string IntegrityCheck(const fs::path& db, const fs::path& scratch) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::path from = db;
        from += suffix;
        if (fs::exists(from)) fs::copy_file(from, scratch / (db.filename().string() + suffix));
    }
    sqlite3* handle = nullptr;
    std::string result;
    const int opened = sqlite3_open_v2((scratch / db.filename()).c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* stmt = nullptr;
    if (opened != SQLITE_OK) {
        result = std::string("cannot open: ") + sqlite3_errmsg(handle);
    } else if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK ||
               sqlite3_step(stmt) != SQLITE_ROW) {
        result = std::string("cannot check: ") + sqlite3_errmsg(handle);
    } else {
        result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    fs::remove_all(scratch);
    return result;
}

struct TraceRead {
    std::set<std::string> keysWritten;
    int tornLines = 0;
    Json lastState;
};

TraceRead ReadTrace(const fs::path& file) {
    TraceRead read;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const Json rec = Json::parse(line, nullptr, false);
        if (rec.is_discarded() || !rec.is_object()) {
            ++read.tornLines;
            continue;
        }
        if (rec.value("k", "") == "pref") read.keysWritten.insert(rec.value("key", ""));
        if (rec.value("k", "") == "state") read.lastState = rec;
    }
    return read;
}

void WriteFile(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

int Trials() {
    const char* text = std::getenv("DUSTLINE_KILL_TRIALS");
    return text ? std::max(1, std::atoi(text)) : 24;
}

// The trace's lines so far: counted as the file grows, without reading it twice.
class LineCounter {
public:
    explicit LineCounter(fs::path file) : file_(std::move(file)) {}
    std::size_t Count() {
        std::ifstream in(file_, std::ios::binary);
        if (!in) return lines_;
        in.seekg(static_cast<std::streamoff>(read_));
        char buffer[65536];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            const auto n = static_cast<std::size_t>(in.gcount());
            lines_ += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
            read_ += n;
        }
        return lines_;
    }

private:
    fs::path file_;
    std::size_t read_ = 0, lines_ = 0;
};

constexpr int kShards = 4;

class Kill : public testing::TestWithParam<int> {};

TEST_P(Kill, AtRandomPointsLosesNoCommittedWriteAndRelaunches) {
    const int shard = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("dustline-kill-" + std::to_string(getpid()) + "-" + std::to_string(shard));
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteFile(dir / "long.txt", LongRun());
    WriteFile(dir / "relaunch.txt", "launch\nframes 2\ndump\n");

    // How far an unbroken run gets, in trace lines, so that the kills spread over all of it.
    ASSERT_EQ(Wait(StartSim(dir, dir / "long.txt", dir / "full.jsonl", dir / "full")), 0);
    const std::size_t runLines = LineCounter(dir / "full.jsonl").Count();
    ASSERT_FALSE(ReadTrace(dir / "full.jsonl").keysWritten.empty());

    const int trials = Trials();
    for (int trial = shard; trial < trials; trial += kShards) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // The same kill point for a trial on every machine and in every shard layout.
        std::mt19937 random(20261223u + static_cast<unsigned>(trial));
        const std::size_t killAt = std::uniform_int_distribution<std::size_t>(1, runLines)(random);
        const fs::path data = dir / ("data" + std::to_string(trial));
        const fs::path trace = dir / ("trace" + std::to_string(trial) + ".jsonl");
        const pid_t pid = StartSim(dir, dir / "long.txt", trace, data);
        LineCounter progress(trace);
        int status = 0;
        while (progress.Count() < killAt && waitpid(pid, &status, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        kill(pid, SIGKILL);
        Wait(pid);

        const TraceRead before = ReadTrace(trace);
        EXPECT_EQ(before.tornLines, 0) << "a killed run leaves whole lines";
        if (fs::exists(data / "prefs.db")) {
            EXPECT_EQ(IntegrityCheck(data / "prefs.db", dir / "check"), "ok");
        }

        const fs::path after = dir / ("after" + std::to_string(trial) + ".jsonl");
        ASSERT_EQ(Wait(StartSim(dir, dir / "relaunch.txt", after, data)), 0) << "the game relaunches";
        const Json prefs = ReadTrace(after).lastState.value("prefs", Json::object());
        for (const auto& key : before.keysWritten) EXPECT_TRUE(prefs.contains(key)) << "lost " << key;
        fs::remove_all(data);
        fs::remove(trace);
        fs::remove(after);
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Shards, Kill, testing::Range(0, kShards));

}  // namespace
