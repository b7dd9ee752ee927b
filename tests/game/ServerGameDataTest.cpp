// The remote settings record: its defaults, its compact JSON form and the reading rules.
#include <gtest/gtest.h>

#include "game/OnlineServices/ServerGameData.h"

namespace {

TEST(ServerGameData, WritesEveryFieldCompactlyInDeclaredOrder) {
    EXPECT_EQ(ServerGameData().ToJson(),
              "{\"ShowOpenAdInMMScene\":1,\"ShowRectBannerOnLoading\":1,\"ShowMMExitAd\":1,"
              "\"ShowMainM_NextBtnAd\":0,\"ShowCarSel_NextBtnAd\":0,\"ModeSelectBtnAd\":0,\"MMLevelPlayAd\":1,"
              "\"LevelComplete_NextAd\":0,\"ShowRestartBtnAd\":0,\"ShowHomeBtnAd\":0,\"vehicleDamageTickCount\":5,"
              "\"ShowGPPauseAd\":1,\"ShowGPLevelCompleteAd\":1,\"ShowGPLevelFailAd\":1,\"LevelReviveNoBtnAd\":1,"
              "\"AdsToUnlockGiveAwayCar\":3,\"RandomizeGameLevels\":0,\"ShowDoublebanner\":0,\"ShowBanner\":0,"
              "\"ShowMrectBannerOnPause\":0,\"ShowMrectBannerOnComplete\":0,\"ShowMrectBannerOnFail\":0,"
              "\"ShowMrectBannerOnExit\":0,\"ShowMrectAdOnAdLoading\":0,\"TimeOfIntAdLoading\":4.0}");
}

TEST(ServerGameData, ReadsBackWhatItWrote) {
    ServerGameData changed;
    changed.ShowBanner = 1;
    changed.vehicleDamageTickCount = -3;
    changed.RandomizeGameLevels = 7;
    changed.TimeOfIntAdLoading = 2.5f;
    auto read = ServerGameData::FromJson(changed.ToJson());
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.value->ToJson(), changed.ToJson());
}

struct ReadCase {
    const char* name;
    const char* text;
    bool ok;            // the text is a JSON object
    int tickCount;      // when ok
    float adLoading;    // when ok
    int ignored;        // members ignored, when ok
};

class Reading : public testing::TestWithParam<ReadCase> {};

TEST_P(Reading, FollowsTheRules) {
    const auto& c = GetParam();
    auto read = ServerGameData::FromJson(c.text);
    ASSERT_EQ(static_cast<bool>(read), c.ok) << read.error;
    if (!c.ok) {
        EXPECT_FALSE(read.error.empty());
        return;
    }
    EXPECT_EQ(read.value->vehicleDamageTickCount, c.tickCount);
    EXPECT_FLOAT_EQ(read.value->TimeOfIntAdLoading, c.adLoading);
    EXPECT_EQ(read.ignored.size(), static_cast<std::size_t>(c.ignored));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reading,
    testing::Values(
        ReadCase{"MatchingMembersSetFields", R"({"vehicleDamageTickCount":2,"TimeOfIntAdLoading":1.5})", true, 2, 1.5f, 0},
        ReadCase{"OtherMembersAreIgnored", R"({"vehicleDamageTickCount":4,"NewSwitch":1,"Nested":{"a":[1]}})", true, 4, 4.0f, 0},
        ReadCase{"MissingMembersKeepDefaults", R"({})", true, 5, 4.0f, 0},
        ReadCase{"IntegerWhereAFloatGoes", R"({"TimeOfIntAdLoading":3})", true, 5, 3.0f, 0},
        // A member the field cannot take is ignored alone; the rest of the text still reads.
        ReadCase{"FloatWhereAnIntegerGoes", R"({"vehicleDamageTickCount":2.5,"TimeOfIntAdLoading":1})", true, 5, 1.0f, 1},
        ReadCase{"StringWhereAnIntegerGoes", R"({"ShowBanner":"1","vehicleDamageTickCount":2})", true, 2, 4.0f, 1},
        ReadCase{"IntegerBeyond32Bits", R"({"ShowBanner":4294967296})", true, 5, 4.0f, 1},
        ReadCase{"IntegerBeyond64Bits", R"({"ShowBanner":18446744073709551615})", true, 5, 4.0f, 1},
        ReadCase{"NotAnObject", R"([1,2,3])", false, 0, 0, 0},
        ReadCase{"Malformed", R"({"ShowBanner":1)", false, 0, 0, 0},
        ReadCase{"Empty", "", false, 0, 0, 0},
        // Only what would hang or break the game is bounded: a number past a float, and an
        // ad-loading pause longer than a minute.
        ReadCase{"AdLoadingPastFloat", R"({"TimeOfIntAdLoading":1e39})", true, 5, 4.0f, 1},
        ReadCase{"AdLoadingPastDouble", R"({"TimeOfIntAdLoading":1e999})", false, 0, 0, 0},
        ReadCase{"AdLoadingPastAMinute", R"({"TimeOfIntAdLoading":60.5})", true, 5, 4.0f, 1},
        ReadCase{"AdLoadingAMinute", R"({"TimeOfIntAdLoading":60})", true, 5, 60.0f, 0},
        ReadCase{"AdLoadingNegative", R"({"TimeOfIntAdLoading":-0.5})", true, 5, -0.5f, 0},
        ReadCase{"AdLoadingNone", R"({"TimeOfIntAdLoading":0})", true, 5, 0.0f, 0},
        ReadCase{"GiveawayVideosNegative", R"({"AdsToUnlockGiveAwayCar":-1})", true, 5, 4.0f, 0},
        ReadCase{"GiveawayVideosMany", R"({"AdsToUnlockGiveAwayCar":101})", true, 5, 4.0f, 0},
        // The level clamps the tick count, so any 32-bit value is usable.
        ReadCase{"TickCountClampedByTheLevel", R"({"vehicleDamageTickCount":-7})", true, -7, 4.0f, 0}),
    [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

// Whatever record the reader accepts, its written text reads back to the same record: the
// ends of every range, and floats that only survive with every digit written.
TEST(ServerGameData, EveryRecordTheReaderAcceptsReadsBackToItself) {
    for (const float adLoading : {-3.4e38f, -1.0f, 0.0f, 1e-45f, 0.1f, 1.0f / 3.0f, 4.0f, 59.999996f, 60.0f}) {
        for (const int count : {INT32_MIN, -1, 0, 100, INT32_MAX}) {
            ServerGameData record;
            record.TimeOfIntAdLoading = adLoading;
            record.AdsToUnlockGiveAwayCar = count;
            record.ShowBanner = INT32_MIN;
            record.vehicleDamageTickCount = INT32_MAX;
            auto first = ServerGameData::FromJson(record.ToJson());
            ASSERT_TRUE(first) << first.error << " in " << record.ToJson();
            EXPECT_TRUE(first.ignored.empty()) << first.ignored.front();
            EXPECT_EQ(first.value->TimeOfIntAdLoading, adLoading) << record.ToJson();
            EXPECT_EQ(first.value->ToJson(), record.ToJson());
        }
    }
}

// An ignored member keeps the value of the record being replaced, and the read names it
// with what it would take.
TEST(ServerGameData, AnIgnoredMemberKeepsTheCurrentValueAndIsNamed) {
    ServerGameData current;
    current.ShowBanner = 1;
    current.TimeOfIntAdLoading = 2.5f;
    auto read = ServerGameData::FromJson(R"({"ShowBanner":true,"TimeOfIntAdLoading":61,"ShowDoublebanner":1})", current);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.value->ShowBanner, 1);
    EXPECT_FLOAT_EQ(read.value->TimeOfIntAdLoading, 2.5f);
    EXPECT_EQ(read.value->ShowDoublebanner, 1);
    ASSERT_EQ(read.ignored.size(), 2u);
    EXPECT_NE(read.ignored[0].find("ShowBanner"), std::string::npos) << read.ignored[0];
    EXPECT_NE(read.ignored[1].find("TimeOfIntAdLoading"), std::string::npos) << read.ignored[1];
    EXPECT_NE(read.ignored[1].find("60"), std::string::npos) << read.ignored[1];
}

}  // namespace
