// The program's commands on bad input: what they cannot use is refused with status 1 and
// one clear line, never read without end, never a crash, and never played over.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramKit.h"
#include "app/commands/Sim.h"

namespace {

namespace fs = std::filesystem;

using programkit::Ran;
using programkit::Read;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class CommandLine : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("dustline-cli-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "a-directory");
        std::ofstream(dir_ / "a-file") << "not a directory\n";
        std::ofstream(dir_ / "s.txt") << "launch\nwait 1\n";
        fs::create_directories(dir_ / "refused" / "prefs.db");  // progress that cannot be opened
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

struct BadInput {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // in the one line on standard error
};

class BadInputs : public CommandLine, public testing::WithParamInterface<BadInput> {};

TEST_P(BadInputs, AreRefusedWithStatusOneAndAClearLine) {
    const BadInput& c = GetParam();
    const Ran ran = programkit::Run(dir_, c.args);
    EXPECT_EQ(ran.status, 1) << ran.err;
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
    EXPECT_LT(ran.err.size(), 2000u) << "a line or two, not a flood";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputs,
    testing::Values(
        BadInput{"ScriptIsADirectory", {"sim", "--script", "a-directory"}, "a-directory: it is a directory"},
        BadInput{"ScriptWithoutEnd", {"sim", "--script", "/dev/zero"}, "is larger than"},
        BadInput{"SceneIsADirectory", {"trials", "--scene", "a-directory"}, "it is a directory"},
        BadInput{"SceneWithoutEnd", {"trials", "--scene", "/dev/zero"}, "is larger than"},
        BadInput{"RenderWithABlank", {"sim", "--script", "s.txt", "--render", " 640x480"}, "from 16 to 4096"},
        BadInput{"RenderWithSigns", {"sim", "--script", "s.txt", "--render", "+640x+480"}, "from 16 to 4096"},
        BadInput{"RenderTooLarge", {"sim", "--script", "s.txt", "--render", "8192x8192"}, "from 16 to 4096"},
        BadInput{"AudioWithoutAName", {"sim", "--script", "s.txt", "--audio", ""}, "--audio takes a file name"},
        BadInput{"SimOnRefusedStore", {"sim", "--script", "s.txt", "--data", "refused"}, "cannot be opened"},
        BadInput{"PlayOnAFile", {"play", "--headless", "--data", "a-file"}, "cannot use the data directory"},
        BadInput{"PlayOnRefusedStore", {"play", "--headless", "--data", "refused"}, "cannot be opened"},
        BadInput{"MonkeyOnAFile", {"monkey", "--seconds", "5", "--data", "a-file"}, "cannot use the data directory"},
        BadInput{"MonkeyOnRefusedStore", {"monkey", "--seconds", "5", "--data", "refused"}, "cannot be opened"}),
    [](const testing::TestParamInfo<BadInput>& param) { return std::string(param.param.name); });

// What the store says reaches standard error once, however many times the run opens it
// (`sim` opens it for its set-up lines and again at the launch): here a disk that takes
// no more than 2 kB, so that the store cannot be written.
TEST_F(CommandLine, TheStoreSaysWhatIsWrongOnce) {
    std::ofstream(dir_ / "s.txt") << "pref-int UserConsent 1\nlaunch\nwait 1\nrelaunch\nwait 1\n";
    const Ran ran = programkit::Run(dir_, {"sim", "--script", "s.txt", "--data", "small-disk", "--trace", "/dev/null"}, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{2048, 2048};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(Count(ran.err, "prefs store: "), 1) << ran.err;
}

// A scene that cannot be built names its file and what is wrong in it, in the run's error
// (the line `sim` writes to standard error).
TEST_F(CommandLine, ASceneThatCannotBeBuiltIsNamedWithItsReason) {
    fs::create_directories(dir_ / "assets" / "scenes");
    std::ofstream(dir_ / "assets" / "scenes" / "first.json") << R"({"objects": [{"name": "X", "colour": 1}]})";
    app::SimOptions o;
    o.script = "launch\nwait 1\n";
    o.assetsDir = dir_ / "assets";
    const app::SimResult r = app::RunSim(o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.error.find("scene 0 could not be built"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("first.json"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("unknown object member"), std::string::npos) << r.error;
}

// Without --data the demo plays in a directory made for it, never in one that was there
// first: a directory planted under the name it would have had is neither used nor removed.
TEST_F(CommandLine, TheDemoNeverPlaysInAPlantedDirectory) {
    const fs::path victim = dir_ / "victim";
    std::ofstream(victim) << "someone else's\n";
    std::string planted;
    const Ran ran = programkit::Run(dir_, {"play", "--headless"}, [&] {
        const fs::path d = fs::temp_directory_path() / ("dustline-play-" + std::to_string(::getpid()));
        fs::create_directories(d);
        fs::create_symlink(victim, d / "analytics.jsonl");
        std::ofstream(d / "keep.txt") << "mine\n";
    });
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(Read(victim), "someone else's\n") << "the planted link was followed";
    // The child's planted directory: found by its content, whatever its process id was.
    int found = 0;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind("dustline-play-", 0) != 0 || !fs::exists(e.path() / "keep.txt")) continue;
        if (fs::is_symlink(e.path() / "analytics.jsonl") && fs::read_symlink(e.path() / "analytics.jsonl") == victim) {
            ++found;
            fs::remove_all(e.path());
        }
    }
    EXPECT_EQ(found, 1) << "the planted directory is left as it was";
}

}  // namespace
