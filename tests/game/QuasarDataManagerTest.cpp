// The remote-settings holder: when the fetched record takes over, what it needs for that,
// and what a text that cannot be read leaves behind.
#include <gtest/gtest.h>

#include <optional>

#include "SingletonsTestKit.h"
#include "engine/PlayerPrefs.h"

namespace {

using namespace singletons_test;
using engine::LogLevel;
using services::sim::Outcome;

// The fixture's authored record: constructor defaults but for these two.
ServerGameData Authored() {
    // Both values differ from what the constructor gives (0 for the banner, 4.0 for the loading
    // time), so a test can tell a record that was left alone from one that was reset to defaults.
    ServerGameData r;
    r.ShowBanner = 1;
    r.TimeOfIntAdLoading = 2.5f;
    return r;
}

// The banner value marks which record is in force, so a test passes something other than the
// authored 1. The second changed member lets the whole-text comparisons notice a record that was
// taken over in part.
ServerGameData WithBanner(int value) {
    ServerGameData r = Authored();
    r.ShowBanner = value;
    r.vehicleDamageTickCount = 3;
    return r;
}

// Writes come back in the order they were logged and repeats are kept, so the size of the result
// is the number of times the key was written. Writes to other keys are left out.
std::vector<Json> PrefWrites(const World& w, const std::string& key) {
    std::vector<Json> out;
    for (const auto& r : w.Of("pref"))
        if (r["key"] == key) out.push_back(r);
    return out;
}

TEST(QuasarDataManager, TheFetchedRecordTakesOverNoEarlierThanTheDelayAfterStart) {
    World w;
    w.sim.remoteText = WithBanner(7).ToJson();
    w.Launch();
    std::optional<double> changedAt;
    // One frame at a time, so changedAt is the end of the first frame that shows the new record.
    // The loop runs on to 10 s after that, which lets a late second write or flush show up in the
    // counts below.
    while (w.engine->time() < 10) {
        w.Frames(1);
        if (!changedAt && w.Remote()._ServerGameData.ShowBanner == 7) changedAt = w.engine->time();
    }
    // Stops the test here if the record never changed, because reading an empty optional is
    // undefined.
    ASSERT_TRUE(changedAt);
    EXPECT_GE(*changedAt, 6.0);
    // The upper edge is 6.6 s: the 6 s delay, the fetch, and 0.1 s of room for whole frames.
    EXPECT_LT(*changedAt, 6.0 + 0.5 + 0.1);  // the fetch itself takes 0.5 s
    EXPECT_EQ(w.Remote()._ServerGameData.ToJson(), WithBanner(7).ToJson());
    EXPECT_EQ(w.Remote().FireBaseDataString, WithBanner(7).ToJson());
    // The text is stored and flushed once.
    const auto writes = PrefWrites(w, "Ridge_320");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]["string"], WithBanner(7).ToJson());
    EXPECT_EQ(w.Of("flush").size(), 1u);
    EXPECT_TRUE(w.Lines(LogLevel::Error).empty());
}

TEST(QuasarDataManager, TheServerWithoutAValueGivesBackTheRegisteredDefaultTheCurrentRecord) {
    World w;
    w.Launch();
    // Seven seconds is past the 6.5 s at which delay and fetch are done.
    w.RunFor(7);
    // at(0) throws when nothing was written, which fails the test instead of reading past the end.
    // The text must be the authored record, 2.5 s loading time included, not a default-constructed
    // one.
    EXPECT_EQ(PrefWrites(w, "Ridge_320").at(0)["string"], Authored().ToJson());
    EXPECT_EQ(w.Remote()._ServerGameData.ToJson(), Authored().ToJson());
}

struct AnalyticsCase {
    const char* name;
    Outcome analytics;
    float delay;
};

class QuasarDataManagerWithoutAnalytics : public testing::TestWithParam<AnalyticsCase> {};

// The service holds a readable record with banner 5 in each case, so what keeps it out is the
// analytics answer. With the zero delay that answer is good one frame later, yet 20 s on nothing
// has changed: the answer is looked at when the delay ends and not waited for.
TEST_P(QuasarDataManagerWithoutAnalytics, KeepsTheAuthoredRecordForTheRun) {
    const AnalyticsCase& c = GetParam();
    // The delay goes into the scene before Launch, since the component reads it from its authored
    // fields. It is captured by value, so the lambda does not depend on how long the case lives.
    World w(Authoring([delay = c.delay](engine::Scene& s) {
        ComponentAt<QuasarDataManager>(s, "RemoteData")->delayRemote = delay;
    }));
    w.sim.analytics = c.analytics;
    w.sim.remoteText = WithBanner(5).ToJson();
    w.Launch();
    w.RunFor(20);
    EXPECT_EQ(w.Remote()._ServerGameData.ToJson(), Authored().ToJson());
    EXPECT_TRUE(PrefWrites(w, "Ridge_320").empty());
    EXPECT_TRUE(w.Of("flush").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuasarDataManagerWithoutAnalytics,
    testing::Values(AnalyticsCase{"CheckFailed", Outcome::Fail, 6.0f},
                    AnalyticsCase{"CheckNeverCompletes", Outcome::Never, 6.0f},
                    // The check answers in the frame after Start; a zero delay comes before it.
                    AnalyticsCase{"CheckNotYetPassed", Outcome::Ok, 0.0f}),
    [](const testing::TestParamInfo<AnalyticsCase>& p) { return p.param.name; });

struct TextCase {
    const char* name;
    std::string text;
    int errorLines;
};

class QuasarDataManagerUnreadableText : public testing::TestWithParam<TextCase> {};

TEST_P(QuasarDataManagerUnreadableText, LeavesTheRecordButIsStillStoredAndFlushed) {
    const TextCase& c = GetParam();
    World w;
    w.sim.remoteText = c.text;
    w.Launch();
    w.RunFor(8);
    EXPECT_EQ(w.Remote()._ServerGameData.ToJson(), Authored().ToJson());
    const auto writes = PrefWrites(w, "Ridge_320");
    ASSERT_EQ(writes.size(), 1u);
    // The stored string is the text exactly as received, not the record written out again, so it
    // can differ from the record in force.
    EXPECT_EQ(writes[0]["string"], c.text);
    EXPECT_EQ(w.Of("flush").size(), 1u);
    // An empty text is passed over silently, while broken JSON and valid JSON that is no object
    // cost one line each.
    EXPECT_EQ(w.Lines(LogLevel::Error).size(), static_cast<std::size_t>(c.errorLines));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QuasarDataManagerUnreadableText,
    testing::Values(TextCase{"Empty", "", 0}, TextCase{"NotJson", "{\"ShowBanner\": 0,", 1},
                    TextCase{"NotAnObject", "[1, 2]", 1}),
    [](const testing::TestParamInfo<TextCase>& p) { return p.param.name; });

// One value the game cannot use costs only its own field: it keeps the value it had, one
// error line names it, and every other member of the record applies.
struct BadValueCase {
    const char* name;
    std::string text;         // with "ShowDoublebanner": 1 beside the bad member
    const char* member;       // named in the error line; empty: nothing is bad
    int showBanner;           // after the fetch
    float adLoading;
    int giveawayVideos;
};

class QuasarDataManagerOneBadValue : public testing::TestWithParam<BadValueCase> {};

TEST_P(QuasarDataManagerOneBadValue, IsIgnoredAloneAndTheRestApplies) {
    const BadValueCase& c = GetParam();
    World w;
    w.sim.remoteText = c.text;
    w.Launch();
    w.RunFor(8);
    const ServerGameData now = w.Remote()._ServerGameData;
    EXPECT_EQ(now.ShowDoublebanner, 1) << "the other switches apply";
    // A refused member and one left out end differently. With ShowBanner "0" the banner stays at
    // the authored 1, while the loading time, absent from the text, falls to its default 4.0. With
    // a loading time of 61 it is the other way round: 2.5 is kept and the banner becomes 0.
    EXPECT_EQ(now.ShowBanner, c.showBanner);
    EXPECT_FLOAT_EQ(now.TimeOfIntAdLoading, c.adLoading);
    EXPECT_EQ(now.AdsToUnlockGiveAwayCar, c.giveawayVideos);
    const auto errors = w.Lines(LogLevel::Error);
    // Wrapped in a string so that the text is compared; comparing the bare pointer with "" would
    // compare addresses.
    if (std::string(c.member).empty()) {
        EXPECT_TRUE(errors.empty());
    } else {
        ASSERT_EQ(errors.size(), 1u);
        // Looks for the member's name alone, so the rest of the message may be reworded freely.
        EXPECT_NE(errors[0].find(c.member), std::string::npos) << errors[0];
    }
}

// Refused values are not converted: 0.5 or "0" turned into an integer would give banner 0, where 1
// is expected. 1e39 is a valid double but lies beyond the largest float, about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Values, QuasarDataManagerOneBadValue,
    testing::Values(
        BadValueCase{"WrongType", R"({"ShowDoublebanner": 1, "ShowBanner": "0"})", "ShowBanner", 1, 4.0f, 3},
        BadValueCase{"FloatForAnInteger", R"({"ShowDoublebanner": 1, "ShowBanner": 0.5})", "ShowBanner", 1, 4.0f, 3},
        // Past a minute the panel would seem to hang; past a float it cannot be held.
        BadValueCase{"AdLoadingPastAMinute", R"({"ShowDoublebanner": 1, "TimeOfIntAdLoading": 61})", "TimeOfIntAdLoading",
                     0, 2.5f, 3},
        BadValueCase{"AdLoadingPastFloat", R"({"ShowDoublebanner": 1, "TimeOfIntAdLoading": 1e39})", "TimeOfIntAdLoading",
                     0, 2.5f, 3},
        // Values the game handles are no fault: they do what they say.
        BadValueCase{"AdLoadingOfHalfAMinute", R"({"ShowDoublebanner": 1, "TimeOfIntAdLoading": 35})", "", 0, 35.0f, 3},
        BadValueCase{"AdLoadingNegative", R"({"ShowDoublebanner": 1, "TimeOfIntAdLoading": -4})", "", 0, -4.0f, 3},
        BadValueCase{"GiveawayVideosNegative", R"({"ShowDoublebanner": 1, "AdsToUnlockGiveAwayCar": -1})", "", 0, 4.0f, -1},
        BadValueCase{"GiveawayVideosMany", R"({"ShowDoublebanner": 1, "AdsToUnlockGiveAwayCar": 500})", "", 0, 4.0f, 500}),
    [](const testing::TestParamInfo<BadValueCase>& p) { return p.param.name; });

TEST(QuasarDataManager, ANewRecordReplacesTheOldOneWholeAndIgnoresUnknownMembers) {
    World w;
    w.Launch();
    // Called directly, so neither the delay nor the fetch plays a part and the result can be read
    // at once.
    w.Remote().SetDataFromServer(R"({"ShowBanner": 0, "SomethingNew": true})");
    const ServerGameData now = w.Remote()._ServerGameData;
    EXPECT_EQ(now.ShowBanner, 0);
    // Nothing of the authored record is merged in: a member left out takes its default.
    EXPECT_FLOAT_EQ(now.TimeOfIntAdLoading, 4.0f);
    EXPECT_TRUE(w.Lines(LogLevel::Error).empty());
}

// A failure still counts as a finished fetch, so the apply and store steps run. Banner 9 must not
// appear anywhere, as it never arrived.
TEST(QuasarDataManager, AFailedFetchStillAppliesWhatTheServiceReports) {
    World w;
    w.sim.remoteFetch = Outcome::Fail;
    w.sim.remoteText = WithBanner(9).ToJson();
    w.Launch();
    w.RunFor(8);
    // Nothing was fetched, so the active value is the registered default.
    EXPECT_EQ(PrefWrites(w, "Ridge_320").at(0)["string"], Authored().ToJson());
    EXPECT_EQ(w.Remote()._ServerGameData.ShowBanner, 1);
}

TEST(QuasarDataManager, AFetchThatNeverCompletesKeepsPollingAndChangesNothing) {
    World w;
    w.sim.remoteFetch = Outcome::Never;
    w.sim.remoteText = WithBanner(9).ToJson();
    w.Launch();
    // Far beyond the 6.5 s of a normal fetch. Unlike a failed fetch, one that stays open stores
    // nothing, not even the default.
    w.RunFor(30);
    EXPECT_TRUE(PrefWrites(w, "Ridge_320").empty());
    EXPECT_EQ(w.Remote()._ServerGameData.ShowBanner, 1);
}

TEST(QuasarDataManager, TheDebugSwitchesLogTheDefaultAndTheNewRecordAsErrorLines) {
    World w(Authoring([](engine::Scene& s) {
        auto* q = ComponentAt<QuasarDataManager>(s, "RemoteData");
        q->debugDefaultString = true;
        q->debugChangeString = true;
    }));
    w.sim.remoteText = WithBanner(0).ToJson();
    w.Launch();
    w.RunFor(8);
    // The whole list is compared, so the order counts, default first and new record second, and no
    // other error line may appear during the run.
    EXPECT_EQ(w.Lines(LogLevel::Error), (std::vector<std::string>{Authored().ToJson(), WithBanner(0).ToJson()}));
}

TEST(QuasarDataManager, WithoutTheServiceTheAuthoredRecordStaysAndTheLogSaysSo) {
    World w(Without(&Options::remote));
    w.Launch();
    w.RunFor(8);
    EXPECT_EQ(w.Remote()._ServerGameData.ToJson(), Authored().ToJson());
    EXPECT_EQ(w.Lines(LogLevel::Error).size(), 1u);
}

TEST(QuasarDataManager, ASecondCopyDestroysItselfAndStartsNoSecondFetch) {
    World w;
    w.sim.remoteText = WithBanner(4).ToJson();
    w.Launch();
    // Taken before the reload, so the check below can tell the surviving instance from a newly
    // made one.
    QuasarDataManager* first = &w.Remote();
    w.RunFor(1);
    w.engine->LoadScene(0);
    // Ends at 11 s. A second holder started by the reload at 1 s would have fetched by about 7.5
    // s, so its write would be counted below.
    w.RunFor(10);
    EXPECT_EQ(QuasarDataManager::Instance.get(), first);
    // The reloaded scene brought its own RemoteData object, which must be gone; the first holder
    // lives on outside the active scene.
    EXPECT_EQ(w.engine->activeScene()->FindRoot("RemoteData"), nullptr);
    EXPECT_EQ(PrefWrites(w, "Ridge_320").size(), 1u);
    EXPECT_EQ(w.Remote()._ServerGameData.ShowBanner, 4);
}

TEST(QuasarDataManager, TheRecordAndThreeSwitchesAreAuthoredButNotTheParameterKey) {
    // Names and order are both compared, so adding, renaming or moving an authored field fails
    // here until the list is changed with it.
    EXPECT_EQ(AuthoredFieldNames<QuasarDataManager>(),
              (std::vector<std::string>{"_ServerGameData", "debugDefaultString", "debugChangeString", "delayRemote"}));
}

}  // namespace
