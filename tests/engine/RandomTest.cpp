// Seeded random numbers: repeatable sequences and range bounds.
#include "engine/Random.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

#include "EngineTestKit.h"
#include "engine/Engine.h"

namespace {

using engine::Rng;

// Takes rng by reference and moves it on, so two calls on one Rng give consecutive stretches of
// its sequence. With the defaults the draws run from 0 to 999, as Range leaves out hi.
std::vector<int> Draws(Rng& rng, int count, int lo = 0, int hi = 1000) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(rng.Range(lo, hi));
    return out;
}

TEST(RandomTest, SameSeedGivesTheSameSequence) {
    Rng a(42), b(42), other(43);
    const std::vector<int> first = Draws(a, 500);
    EXPECT_EQ(first, Draws(b, 500));
    EXPECT_NE(first, Draws(other, 500));
    // a is already 500 draws along, so matching first again needs Seed to drop that position.
    a.Seed(42);
    EXPECT_EQ(Draws(a, 500), first) << "reseeding starts the sequence again";
}

TEST(RandomTest, EngineRandomFollowsTheConfiguredSeed) {
    // Each run has its own Engine but draws through the static Random::Range, so the second run(7)
    // also shows that nothing carries over from the engine before.
    auto run = [](std::uint64_t seed) {
        engine::EngineConfig cfg;
        cfg.seed = seed;
        cfg.buildScenes = {enginetest::EmptyScene()};
        engine::Engine e(std::move(cfg));
        e.Launch();
        std::vector<int> out;
        for (int i = 0; i < 100; ++i) out.push_back(engine::Random::Range(0, 100));
        return out;
    };
    EXPECT_EQ(run(7), run(7));
    EXPECT_NE(run(7), run(8));
}

TEST(RandomTest, IntRangeIncludesTheMinimumAndExcludesTheMaximum) {
    struct Case {
        int lo, hi;
        std::set<int> all;  // every value a long run must produce (empty: just check bounds)
    };
    const Case cases[] = {
        {3, 7, {3, 4, 5, 6}},
        {-2, 1, {-2, -1, 0}},
        {0, 1, {0}},
        {INT_MIN, INT_MAX, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.lo << ", " << c.hi << ")");
        Rng rng(5);
        std::set<int> seen;
        for (int v : Draws(rng, 2000, c.lo, c.hi)) {
            EXPECT_GE(v, c.lo);
            EXPECT_LT(v, c.hi);
            seen.insert(v);
        }
        // The INT_MIN to INT_MAX case spans 4294967295 values, more than an int can count, and is
        // checked for bounds alone.
        if (!c.all.empty()) {
            EXPECT_EQ(seen, c.all);
        }
    }
}

TEST(RandomTest, EmptyIntRangeGivesItsMinimum) {
    Rng rng(1);
    EXPECT_EQ(rng.Range(5, 5), 5);
    // Reversed bounds count as empty too: the answer is the first argument, 9, not the smaller
    // one.
    EXPECT_EQ(rng.Range(9, 3), 9);
}

TEST(RandomTest, FloatRangeStaysWithinItsBounds) {
    Rng rng(3);
    // Both start well inside the range, so only real draws can push them past -1.4 and 2.4 below.
    float lo = 1, hi = 0;
    for (int i = 0; i < 2000; ++i) {
        const float v = rng.Range(-1.5f, 2.5f);
        ASSERT_GE(v, -1.5f);
        ASSERT_LE(v, 2.5f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(lo, -1.4f);
    EXPECT_GT(hi, 2.4f);
}

}  // namespace
