// What a run earns and what is kept of it: the stars at each of their edges, the coins, the
// balance they go onto, the best run never replaced by a worse one, a stored best that no
// run could have left, and the ghost's file and recorder.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "GameManagerTestKit.h"
#include "game/Rewards/BestRuns.h"
#include "game/Rewards/GhostFile.h"
#include "game/Rewards/LevelRun.h"
#include "game/Rewards/RunRules.h"

namespace {

using leveltest::Json;

// The fixture's level scene with the run's component beside the controller: level 1's
// autopilot time is 10 s (so its par is 11.5 s), level 2 has none.
class RunResults : public leveltest::LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        Boot({}, 30, [](Json& data) {
            data["objects"][0]["components"].push_back(
                {{"type", "LevelRun"},
                 {"autopilotTimes", {{{"mode", "Offroad"}, {"seconds", {10.0}}}}},
                 {"startingCoins", 1500}});
        });
        engine::PlayerPrefs::SetString("CurrentMode", "Offroad");
    }

    // Plays level `index` for `frames` frames of driving (the first one included) with
    // `hits` obstacles hit on the way, and finishes it; the run's `result` record.
    Json Play(int index, int frames, int hits) {
        SetPref("CurrentLevel", index);
        StartLevel();
        for (int i = 0; i < hits; ++i) {
            Hit();  // a frame of its own
            --frames;
            // Far enough apart to count.
            for (int k = 0; k < 36; ++k, --frames) engine_->Step();
        }
        for (; frames > 1; --frames) engine_->Step();
        Finish();
        const auto results = OfKind("result");
        if (results.size() != 1) {
            ADD_FAILURE() << results.size() << " result records for one finish";
            return {};
        }
        return results[0].fields;
    }
};

TEST_F(RunResults, StarsCoinsAndTheBalanceAtEachEdge) {
    struct Case {
        const char* what;
        int level, frames, hits;
        int stars, coins;
    };
    const Case cases[] = {
        // Level 1's par is 11.5 s: 690 frames.
        {"on par, every tick kept", 0, 690, 0, 3, 20 + 5 + 50},
        {"a frame over par", 0, 691, 0, 2, 20 + 5 + 50},
        {"on par, three ticks kept", 0, 690, 2, 3, 20 + 5 + 30},
        {"on par, two ticks kept", 0, 690, 3, 2, 20 + 5 + 20},
        {"no par on level 2", 1, 60, 0, 2, 20 + 10 + 50},
        {"level 30, no tick kept but the last", 29, 200, 4, 1, 20 + 150 + 10},
    };
    int balance = 1500;  // the authored start, before anything was stored
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Json result = Play(c.level, c.frames, c.hits);
        EXPECT_EQ(result["level"], c.level);
        EXPECT_EQ(result["mode"], "Offroad");
        EXPECT_DOUBLE_EQ(result["time"].get<double>(), std::round(c.frames / 60.0 * 1000) / 1000);
        EXPECT_EQ(result["ticks"], 5 - c.hits);
        EXPECT_EQ(result["stars"], c.stars);
        EXPECT_EQ(result["coins"], c.coins);
        balance += c.coins;
        EXPECT_EQ(Pref("PlayerCoins"), balance);
    }
}

TEST_F(RunResults, TheBestRunIsNeverReplacedByAWorseOne) {
    struct Run {
        int frames, hits;
        bool newBest;
        int bestMs, bestStars;
    };
    const Run runs[] = {
        {720, 0, true, 12000, 2},    // the first finish is the best so far
        {780, 3, false, 12000, 2},   // slower, fewer stars: nothing changes
        {600, 3, true, 10000, 2},    // faster with fewer ticks: the time, and the stars stay
        {690, 0, false, 10000, 3},   // slower but on par with every tick: the stars alone
        {600, 0, false, 10000, 3},   // as fast as the best is not faster
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.frames);
        const Json result = Play(0, r.frames, r.hits);
        EXPECT_EQ(result["best"], r.newBest);
        EXPECT_EQ(Pref("BestTime_Offroad_0"), r.bestMs);
        EXPECT_EQ(Pref("BestStars_Offroad_0"), r.bestStars);
        // What the text of the panel will say, once it counts up.
        EXPECT_EQ(LevelRun::Instance->storedBest().timeMs, r.bestMs);
    }
}

TEST_F(RunResults, AStoredBestNoRunCouldHaveLeftIsSaidOnceAndPlaysAsNone) {
    struct Case {
        const char* what;
        std::function<void()> store;
    };
    const Case cases[] = {
        {"a negative time", [] { engine::PlayerPrefs::SetInt("BestTime_Offroad_0", -5); }},
        {"no time at all", [] { engine::PlayerPrefs::SetInt("BestTime_Offroad_0", 0); }},
        {"a time of years", [] { engine::PlayerPrefs::SetInt("BestTime_Offroad_0", INT_MAX); }},
        {"text", [] { engine::PlayerPrefs::SetString("BestTime_Offroad_0", "12.5"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.store();
        engine::PlayerPrefs::SetInt("BestStars_Offroad_0", 7);
        rewards::ResetBestRunNotices();
        SetPref("CurrentLevel", 0);
        StartLevel();
        EXPECT_FALSE(LevelRun::Instance->storedBest().timeMs);
        EXPECT_EQ(LevelRun::Instance->storedBest().stars, 0);
        std::vector<std::string> said;
        for (const std::string& e : errors_)
            if (e.starts_with("Best runs:")) said.push_back(e);
        ASSERT_EQ(said.size(), 2u);  // one line for each key, however often it is read
        EXPECT_NE(said[0].find("BestTime_Offroad_0"), std::string::npos) << said[0];
        EXPECT_NE(said[0].find("plays as if no best run were stored"), std::string::npos) << said[0];
        // The run is the level's first best, and mends the keys.
        for (int i = 0; i < 100; ++i) engine_->Step();
        Finish();
        ASSERT_EQ(OfKind("result").size(), 1u);
        EXPECT_EQ(OfKind("result")[0].fields["best"], true);
        EXPECT_EQ(Pref("BestTime_Offroad_0"), 1683);
        EXPECT_EQ(Pref("BestStars_Offroad_0"), 3);
    }
}

TEST_F(RunResults, TheClockStopsWhileThePauseOrTheSettingsAreUp) {
    SetPref("CurrentLevel", 0);
    StartLevel();
    RunFor(2);
    Press("OpenPausePanel");
    RunFor(5);
    Press("ClosePausePanel");
    Press("OpenSettingPanel");
    RunFor(3);
    Press("CloseSettingPanel");
    RunFor(1);
    EXPECT_NEAR(LevelRun::Instance->runSeconds(), 3.0, 2.5 / 60);
}

// ---- the ghost ----

rewards::Ghost SomeGhost() {
    rewards::Ghost g;
    g.mode = "Hills";
    g.levelIndex = 4;
    g.vehicleIndex = 2;
    g.timeMs = 1500;
    for (int i = 0; i <= 15; ++i)
        g.poses.push_back({float(i) / 10, {float(i), 1.5f, float(i) * 2}, engine::Quat::AxisAngle({0, 1, 0}, float(i) / 10)});
    return g;
}

// Bytes with their checksum made again, so only the damage itself is wrong.
std::string Resealed(std::string bytes) {
    const std::uint32_t crc = rewards::Crc32(std::string_view(bytes).substr(0, bytes.size() - 4));
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + std::size_t(i)] = char((crc >> (8 * i)) & 0xFF);
    return bytes;
}

TEST(GhostFile, ARoundTripKeepsEveryPoseAndDamageIsRefusedWithItsReason) {
    const rewards::Ghost ghost = SomeGhost();
    const std::string bytes = rewards::EncodeGhost(ghost);
    const rewards::DecodedGhost back = rewards::DecodeGhost(bytes, "Hills", 4);
    ASSERT_TRUE(back.ghost) << back.why;
    EXPECT_EQ(back.ghost->vehicleIndex, 2);
    EXPECT_EQ(back.ghost->timeMs, 1500);
    ASSERT_EQ(back.ghost->poses.size(), ghost.poses.size());
    for (std::size_t i = 0; i < ghost.poses.size(); ++i) {
        EXPECT_EQ(back.ghost->poses[i].position, ghost.poses[i].position);
        EXPECT_NEAR(back.ghost->poses[i].rotation.y, ghost.poses[i].rotation.y, 1e-6);
    }

    const std::size_t firstPose = bytes.size() - 4 - ghost.poses.size() * 32;
    std::string flipped = bytes;
    flipped[firstPose + 40] ^= 0x10;
    std::string notANumber = bytes;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&notANumber[firstPose + 4], &nan, 4);
    std::string backwards = bytes;
    const float late = 99;
    std::memcpy(&backwards[firstPose], &late, 4);
    std::string tooMany = bytes;
    tooMany[firstPose - 1] = char(0x7F);
    struct Case {
        const char* what;
        std::string bytes;
        std::string mode;
        int level;
        const char* says;
    };
    const Case cases[] = {
        {"a byte changed", flipped, "Hills", 4, "checksum"},
        {"cut short", bytes.substr(0, bytes.size() / 2), "Hills", 4, "checksum"},
        {"cut after its header", bytes.substr(0, 16), "Hills", 4, "cut short"},
        {"empty", "", "Hills", 4, "not a ghost file"},
        {"another program's file", "PNG\r\n" + bytes, "Hills", 4, "not a ghost file"},
        {"another level's ghost", bytes, "Hills", 5, "not of this level"},
        {"another landscape's ghost", bytes, "Desert", 4, "not of this level"},
        {"a position that is not a number", Resealed(notANumber), "Hills", 4, "not a number"},
        {"time running backwards", Resealed(backwards), "Hills", 4, "no run could have"},
        {"more poses than it holds", Resealed(tooMany), "Hills", 4, "poses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const rewards::DecodedGhost d = rewards::DecodeGhost(c.bytes, c.mode, c.level);
        EXPECT_FALSE(d.ghost);
        EXPECT_NE(d.why.find(c.says), std::string::npos) << d.why;
    }
}

TEST(GhostFile, NoModeReachesOutsideTheGhostsDirectory) {
    const auto path = rewards::GhostPath("/data", "../../etc/passwd", 0);
    EXPECT_EQ(path.parent_path(), std::filesystem::path("/data/ghosts"));
    EXPECT_EQ(path.filename().string().find('/'), std::string::npos);
    EXPECT_EQ(rewards::GhostPath("/data", "Offroad", 9).filename(), "Offroad-10.ghost");
}

TEST(GhostRecorder, KeepsAPoseATenthOfASecondAndWhereALineWouldMissTheRun) {
    // 60 frames a second: 2 s at 20 m/s, a dead stop against a rock for 1 s, then away
    // sideways at 5 m/s.
    std::vector<rewards::GhostPose> frames;
    for (int f = 0; f <= 300; ++f) {
        const float t = float(f) / 60;
        const float z = std::min(t, 2.0f) * 20;
        const float x = t > 3 ? (t - 3) * 5 : 0;
        frames.push_back({t, {x, 0.4f * std::sin(t * 9), z}, engine::Quat::identity()});
    }
    rewards::GhostRecorder recorder;
    for (const auto& p : frames) recorder.Add(p);
    rewards::Ghost ghost;
    ghost.poses = recorder.Finish();
    EXPECT_LT(ghost.poses.size(), frames.size() / 3);
    EXPECT_GE(ghost.poses.size(), 51u);  // at least one a tenth of a second
    float worst = 0;
    for (const auto& p : frames) {
        const auto at = ghost.At(p.time);
        ASSERT_TRUE(at);
        const engine::Vec3 d = at->position - p.position;
        worst = std::max(worst, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    }
    EXPECT_LE(worst, 0.05f);
    EXPECT_FALSE(ghost.At(5.1));  // finished: no longer replayed
}

TEST(RunRules, ClockText) {
    EXPECT_EQ(rewards::ClockText(0, 0), "0:00");
    EXPECT_EQ(rewards::ClockText(65270, 2), "1:05.27");
    EXPECT_EQ(rewards::ClockText(59999, 1), "0:59.9");  // a clock never runs ahead
    EXPECT_EQ(rewards::ClockText(3725000, 0), "1:02:05");
    EXPECT_EQ(rewards::StarsText(2), "\u2605\u2605\u2606");
}

}  // namespace
