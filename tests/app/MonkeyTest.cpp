// Soak: random play over many launches must never end a callback in a fault (a destroyed
// object used, an index out of range), and must get somewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "app/commands/Monkey.h"

namespace {

class Monkey : public testing::TestWithParam<std::uint64_t> {};

TEST_P(Monkey, PlaysWithoutFaults) {
    app::MonkeyOptions options;
    options.seconds = 1500;
    options.seed = GetParam();
    std::ostringstream errors;
    const app::MonkeyReport r = app::RunMonkey(options, &errors);
    EXPECT_EQ(r.faults, 0u) << errors.str();
    EXPECT_GT(r.actions, 500u);
    EXPECT_GT(r.relaunches, 3u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Monkey, testing::Values(1u, 2u, 3u, 4u));

TEST(MonkeySoak, CompletesLevels) {
    std::uint64_t levels = 0;
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        app::MonkeyOptions options;
        options.seconds = 3000;
        options.seed = seed;
        levels += app::RunMonkey(options).levelsCompleted;
    }
    EXPECT_GT(levels, 0u);
}

// A directory handed to the monkey is the player's: it is never deleted, and a fresh start
// is only taken in a directory that holds nothing yet.
TEST(MonkeyDataDirectory, IsNeverDeletedAndAFreshStartNeedsAnEmptyOne) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        bool holdsFiles;
        bool fresh;
        bool runs;
    };
    for (const Case& c : {Case{"kept", true, false, true}, Case{"refused", true, true, false},
                          Case{"empty", false, true, true}}) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fs::temp_directory_path() / ("dustline-monkeytest-" + std::to_string(::getpid()) + c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.holdsFiles) std::ofstream(dir / "notes.txt") << "the player's own file\n";

        app::MonkeyOptions options;
        options.seconds = 30;
        options.dataDir = dir;
        options.fresh = c.fresh;
        const app::MonkeyReport r = app::RunMonkey(options);
        EXPECT_EQ(r.error.empty(), c.runs) << r.error;
        EXPECT_EQ(r.actions > 0, c.runs);
        EXPECT_TRUE(fs::is_directory(dir));
        EXPECT_EQ(fs::exists(dir / "notes.txt"), c.holdsFiles);
        EXPECT_EQ(fs::exists(dir / "prefs.db"), c.runs);
        fs::remove_all(dir);
    }
}

}  // namespace
