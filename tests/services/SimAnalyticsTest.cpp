/*
 * Checks the simulated analytics back end, and the dependency check that messaging offers in the
 * same form, on a hand-pumped Harness. The first test takes a table of switch outcomes and
 * compares what the callback received right after the request, after one pump and after ten
 * seconds of frames. The second logs events before, during and after collection is enabled, then
 * expects the same JSON in the trace and in a file under TempDir.
 */
#include "services/analytics/SimAnalytics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimHarness.h"
#include "services/messaging/SimMessaging.h"

namespace {

namespace fs = std::filesystem;
using services::DependencyStatus;
using services::analytics::Parameter;
using services::sim::Outcome;
using services::sim::SimAnalytics;
using services::sim::SimMessaging;
using services::sim::testing::Harness;
using services::sim::testing::TraceRecorder;
using Lines = std::vector<std::string>;

// A file that cannot be opened gives an empty list, so a missing record file shows up as a failed
// comparison.
Lines ReadLines(const fs::path& file) {
    Lines lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A fresh directory under the system's temporary one, removed with the fixture.
class TempDir {
public:
    // The process id keeps test processes that run side by side apart. The path is only cleared
    // here, not created, so the back end has to make the directory itself.
    TempDir() : path_(fs::temp_directory_path() / ("dustline-analytics-" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Analytics and messaging run the same dependency check, each on its own switch.
struct DependencyCase {
    const char* service;
    Outcome outcome;
    // Empty when the callback must not run at all.
    std::optional<DependencyStatus> delivered;
};

TEST(SimDependencyCheck, CompletesAtTheNextPumpWithTheSwitchedOutcome) {
    const DependencyCase cases[] = {
        {"analytics", Outcome::Ok, DependencyStatus::Available},
        {"analytics", Outcome::Fail, DependencyStatus::UnavailableOther},
        {"analytics", Outcome::Never, std::nullopt},
        {"messaging", Outcome::Ok, DependencyStatus::Available},
        {"messaging", Outcome::Fail, DependencyStatus::UnavailableOther},
        {"messaging", Outcome::Never, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + std::to_string(static_cast<int>(c.outcome)));
        Harness h;
        // Both services are built before the switches are set, so the cases hold only if the world
        // is read later than construction.
        SimAnalytics analytics(h.dispatcher, h.Clock(), h.world);
        SimMessaging messaging(h.dispatcher, h.Clock(), h.world);
        const bool isAnalytics = std::string(c.service) == "analytics";
        // The other service's switch says never, to show that each reads its own.
        h.world.analytics = isAnalytics ? c.outcome : Outcome::Never;
        h.world.messaging = isAnalytics ? Outcome::Never : c.outcome;

        std::vector<DependencyStatus> seen;
        auto record = [&](DependencyStatus s) { seen.push_back(s); };
        if (isAnalytics) {
            analytics.CheckAndFixDependenciesAsync(record);
        } else {
            messaging.CheckAndFixDependenciesAsync(record);
        }
        EXPECT_TRUE(seen.empty()) << "never from inside the request";
        std::vector<DependencyStatus> expected;
        // For Outcome::Never the list stays empty, so one comparison covers both delivery and
        // silence.
        if (c.delivered) expected.push_back(*c.delivered);
        // Time stays at 0 here: the answer needs a pump, not a delay.
        h.Pump();
        EXPECT_EQ(seen, expected);
        // From 0 to 10 s in steps of 0.05 s makes 200 more frames, in which a repeated callback
        // would lengthen the list.
        h.RunTo(10);
        EXPECT_EQ(seen, expected) << "once only";
    }
}

TEST(SimAnalytics, AcceptsEventsOnlyWhileCollectionIsEnabledAndRecordsThemInOrder) {
    TraceRecorder trace;
    // Declared before the analytics object and so destroyed after it: the directory goes once its
    // writer is gone.
    TempDir dir;
    Harness h;
    SimAnalytics analytics(h.dispatcher, h.Clock(), h.world, dir.path());

    analytics.LogEvent("before_enabling");
    analytics.SetAnalyticsCollectionEnabled(true);
    analytics.LogEvent(services::analytics::kEventLogin);
    analytics.LogEvent(services::analytics::kEventPostScore, services::analytics::kParameterScore, 42);
    // Five billion does not fit in 32 bits, so narrowing anywhere on the way would change the
    // printed number.
    analytics.LogEvent("big", "value", std::int64_t{5'000'000'000});
    analytics.LogEvent("ratio", "value", 0.25);
    analytics.LogEvent(services::analytics::kEventJoinGroup, services::analytics::kParameterGroupId, "Offroad");
    // Mixed value types in one event. "after" comes last although it sorts first, which shows that
    // parameters keep the order given.
    analytics.LogEvent(services::analytics::kEventLevelUp,
                       std::vector<Parameter>{{services::analytics::kParameterLevel, std::int64_t{3}},
                                              {services::analytics::kParameterCharacter, std::string("Jeep")},
                                              {"after", 1.5}});
    analytics.SetAnalyticsCollectionEnabled(false);
    analytics.LogEvent("after_disabling", "value", 1);

    const Lines expected = {
        R"({"name":"login"})",
        R"({"name":"post_score","params":{"score":42}})",
        R"({"name":"big","params":{"value":5000000000}})",
        R"({"name":"ratio","params":{"value":0.25}})",
        R"({"name":"join_group","params":{"group_id":"Offroad"}})",
        R"({"name":"level_up","params":{"level":3,"character":"Jeep","after":1.5}})",
    };
    Lines traced;
    for (const auto& r : trace.records) traced.push_back(r.kind + " " + r.fields.dump());
    Lines expectedTrace;
    for (const auto& line : expected) expectedTrace.push_back("event " + line);
    EXPECT_EQ(traced, expectedTrace);
    // Read while the analytics object still lives, so each line must have reached the file without
    // waiting for its destructor.
    EXPECT_EQ(ReadLines(dir.path() / "analytics.jsonl"), expected);
}

}  // namespace
