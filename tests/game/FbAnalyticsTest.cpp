// The analytics singleton: the dependency check that starts collection, the event operation
// that drops what comes before it, its debug lines and the sample events.
#include <gtest/gtest.h>

#include "SingletonsTestKit.h"

namespace {

using namespace singletons_test;
using engine::LogLevel;

// Start-up takes two frames: the first runs Start, which asks for the dependency check, and the
// second brings the answer. One event is logged before the first frame and one between the two, so
// both ways of being early are covered.
TEST(FbAnalytics, EventsBeforeTheCheckPassesAreDroppedAndLaterOnesSent) {
    World w;
    w.Launch();
    w.Analytics().LogEvent("BEFORE_START");
    w.Frames(1);  // Start: the check is asked for, its answer comes with the next frame
    EXPECT_FALSE(w.Analytics().firebaseInitialized);
    // Early events are dropped, not queued: neither this name nor BEFORE_START turns up in the
    // list once collection is on.
    w.Analytics().LogEvent("WHILE_PENDING");
    w.Frames(1);
    EXPECT_TRUE(w.Analytics().firebaseInitialized);
    EXPECT_TRUE(w.backends.analytics->CollectionEnabled());
    w.Analytics().LogEvent("LVL_ST_1");
    w.Analytics().LogEvent("car name_Selected");  // sent as built, spaces and all
    EXPECT_EQ(w.EventNames(), (std::vector<std::string>{"LVL_ST_1", "car name_Selected"}));
    // An event logged without parameters has no "params" key at all, rather than an empty object.
    EXPECT_FALSE(w.Of("event")[0].contains("params"));
    EXPECT_TRUE(w.logs.empty());  // debug lines are off
}

// Run with the log switch off and on, since the failure line has to appear either way. The switch
// is set before the first frame, so Start already sees it, and even then no Info line may follow a
// failed check.
TEST(FbAnalytics, AFailedCheckIsOneErrorLineAndEveryGameEventIsDropped) {
    for (const bool logEnabled : {false, true}) {
        SCOPED_TRACE(logEnabled);
        World w;
        w.sim.analytics = services::sim::Outcome::Fail;
        w.Launch();
        w.Analytics().IsLogEnabled = logEnabled;
        w.Frames(3);
        w.Analytics().LogEvent("GP_PAUSED");
        EXPECT_FALSE(w.Analytics().firebaseInitialized);
        EXPECT_FALSE(w.backends.analytics->CollectionEnabled());
        EXPECT_TRUE(w.Of("event").empty());
        EXPECT_EQ(w.Lines(LogLevel::Error),
                  std::vector<std::string>{"Could not resolve all Firebase dependencies: UnavailableOther"});
        EXPECT_TRUE(w.Lines(LogLevel::Info).empty());
    }
}

// Ten seconds pass with no answer: the wait neither times out into an error nor lets events
// through.
TEST(FbAnalytics, ACheckThatNeverCompletesKeepsEventsDroppedForTheRun) {
    World w;
    w.sim.analytics = services::sim::Outcome::Never;
    w.Launch();
    w.RunFor(10);
    w.Analytics().LogEvent("MM_ST");
    EXPECT_TRUE(w.Of("event").empty());
    EXPECT_TRUE(w.logs.empty());
}

TEST(FbAnalytics, WithLogsEnabledStartUpAndEachEventLeaveTheirLines) {
    // Set while the scene is being built, so the switch is already on when start-up writes its two
    // lines.
    World w(Authoring([](engine::Scene& s) { ComponentAt<FbAnalytics>(s, "Analytics")->IsLogEnabled = true; }));
    w.Launch();
    w.Frames(2);
    w.Analytics().LogEvent("MM_ST");
    EXPECT_EQ(w.Lines(LogLevel::Info), (std::vector<std::string>{"Enabling data collection.", "Set user properties."}));
    // An event's debug line is its bare name at Error level, so an Error line here does not mean a
    // failure.
    EXPECT_EQ(w.Lines(LogLevel::Error), std::vector<std::string>{"MM_ST"});
    w.Analytics().DebugLog("note");
    EXPECT_EQ(w.Lines(LogLevel::Info).back(), "note");
}

TEST(FbAnalytics, WithoutTheServiceStartUpSaysSoOnceAndNothingIsSent) {
    World w(Without(&Options::analytics));
    w.Launch();
    w.Frames(3);
    w.Analytics().LogEvent("MM_ST");
    w.Analytics().AnalyticsLogin();
    EXPECT_FALSE(w.Analytics().firebaseInitialized);
    // The single line comes from start-up; neither the two later calls nor the extra frames add
    // another.
    EXPECT_EQ(w.Lines(LogLevel::Error).size(), 1u);
}

struct Sample {
    const char* op;
    const char* line;
    Json event;
};

TEST(FbAnalytics, SampleEventsGoStraightToTheServiceWithTheirParameters) {
    // Float parameters are sent as doubles, so the expected digits are those of the widened float:
    // 0.4f becomes 0.4000000059604645 and 3.14f becomes 3.140000104904175.
    const std::vector<Sample> samples = {
        {"AnalyticsLogin", "Logging a login event.", {{"name", "login"}}},
        {"AnalyticsProgress", "Logging a progress event.",
         {{"name", "progress"}, {"params", {{"percent", 0.4000000059604645}}}}},
        {"AnalyticsScore", "Logging a post-score event.", {{"name", "post_score"}, {"params", {{"score", 42}}}}},
        {"AnalyticsGroupJoin", "Logging a group join event.",
         {{"name", "join_group"}, {"params", {{"group_id", "spoon_welders"}}}}},
        {"AnalyticsLevelUp", "Logging a level up event.",
         {{"name", "level_up"},
          {"params", {{"level", 5}, {"character", "mrspoon"}, {"hit_accuracy", 3.140000104904175}}}}},
    };
    for (const bool logEnabled : {false, true}) {
        SCOPED_TRACE(logEnabled);
        World w;
        w.Launch();
        w.Frames(2);
        w.Analytics().IsLogEnabled = logEnabled;
        for (const auto& s : samples) {
            SCOPED_TRACE(s.op);
            const auto lines = w.logs.size();
            ASSERT_TRUE(w.Analytics().CallOp(s.op));  // bindable from a debug button
            // Comparing the dumped text is stricter than comparing values: 42 and 42.0 would be
            // equal as JSON numbers but differ here.
            EXPECT_EQ(w.Of("event").back().dump(), s.event.dump());
            if (logEnabled) EXPECT_EQ(w.Lines(LogLevel::Info).back(), s.line);
            else EXPECT_EQ(w.logs.size(), lines);
        }
        ASSERT_TRUE(w.Analytics().CallOp("ResetAnalyticsData"));
        // The reset sends no event of its own, so the count is still one per sample.
        EXPECT_EQ(w.Of("event").size(), samples.size());
    }
}

TEST(FbAnalytics, TheIntegerParameterFormIsSentWidened) {
    World w;
    w.Launch();
    w.Frames(2);
    // The largest 32-bit int, which must arrive with its value and sign unchanged.
    w.Analytics().LogEvent("coins", "amount", 2147483647);
    EXPECT_EQ(w.Of("event").back().dump(), R"({"name":"coins","params":{"amount":2147483647}})");
}

// Loading scene 0 again builds a second Analytics object while the first lives on across the load.
// The instance must still be the first one, already initialized, and the new scene must have no
// Analytics root left once the copy is gone.
TEST(FbAnalytics, ASecondCopyDestroysItselfAndTheFirstKeepsItsState) {
    World w;
    w.Launch();
    w.Frames(2);
    FbAnalytics* first = &w.Analytics();
    w.engine->LoadScene(0);
    w.Frames(2);
    EXPECT_EQ(FbAnalytics::Instance.get(), first);
    EXPECT_TRUE(first->firebaseInitialized);
    EXPECT_EQ(w.engine->activeScene()->FindRoot("Analytics"), nullptr);
}

// Run-time state such as firebaseInitialized must stay out of the authored fields, or scene data
// could preset it.
TEST(FbAnalytics, OnlyTheLogSwitchIsAuthored) {
    EXPECT_EQ(AuthoredFieldNames<FbAnalytics>(), std::vector<std::string>{"IsLogEnabled"});
}

}  // namespace
