// Soak: random play over many launches must never end a callback in a fault (a destroyed
// object used, an index out of range), and must get somewhere.
#include <gtest/gtest.h>

#include <sstream>

#include "app/Monkey.h"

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

}  // namespace
