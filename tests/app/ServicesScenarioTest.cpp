// The outside services as scenarios see them: their switches, and what reaches the trace.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/app/TraceKit.h"

namespace {

using tracekit::OfKind;
using tracekit::RunScript;

// Runs short scenario scripts with the outside services switched to succeed, fail or never answer,
// and judges them by the records the run leaves in its trace. The switches are mostly set before
// `launch`, so they are in force as the game starts its services; the script then waits long
// enough for the effects to show. LogLines and CountOps filter the trace by log level and by ad
// operation. Many checks are for something absent, so the exit code is asserted first: a refused
// script would leave those records out too.
std::vector<std::string> LogLines(const tracekit::Run& r, const std::string& level) {
    std::vector<std::string> out;
    for (auto& rec : OfKind(r, "log"))
        if (rec["level"] == level) out.push_back(rec["text"].get<std::string>());
    return out;
}

// Adds each comparison as 0 or 1. The name must match whole, so counting ShowBanner leaves
// CreateBanner out.
std::size_t CountOps(const tracekit::Run& r, const std::string& op) {
    std::size_t n = 0;
    for (auto& rec : OfKind(r, "ad")) n += rec["op"] == op;
    return n;
}

TEST(ServicesScenario, AnalyticsThatNeverComesUpDropsEveryEventButNotTheRevenueReports) {
    auto r = RunScript("pref-int UserConsent 1\nanalytics never\nlaunch\nwait 12\n");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    EXPECT_TRUE(OfKind(r, "event").empty());
    EXPECT_FALSE(OfKind(r, "attribution").empty());  // the app-open ad's impression
    // Without analytics the remote record is never fetched.
    for (auto& p : OfKind(r, "pref")) EXPECT_NE(p["key"], "Ridge_320");
}

TEST(ServicesScenario, AMalformedRemoteTextIsStoredButChangesNothing) {
    // The text lacks its closing brace, so it is not valid JSON, yet it must be stored byte for
    // byte as it came.
    auto r = RunScript("pref-int UserConsent 1\nremote {\"ShowBanner\":1\nlaunch\nwait 12\n");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    bool stored = false;
    for (auto& p : OfKind(r, "pref")) stored |= p["key"] == "Ridge_320" && p["string"] == "{\"ShowBanner\":1";
    EXPECT_TRUE(stored);
    EXPECT_EQ(OfKind(r, "flush").size(), 1u);
    std::size_t settingsErrors = 0;
    for (auto& line : LogLines(r, "error")) settingsErrors += line.find("settings") != std::string::npos;
    // Exactly one: the failure is reported, and not again on later frames.
    EXPECT_EQ(settingsErrors, 1u);
    EXPECT_EQ(CountOps(r, "ShowBanner"), 0u);  // the record kept its banner switch off
}

TEST(ServicesScenario, AFetchedRecordTunesThePlacementsFromThenOn) {
    auto r = RunScript("pref-int UserConsent 1\nremote {\"ShowBanner\":1}\nlaunch\nwait 12\n");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    ASSERT_EQ(CountOps(r, "ShowBanner"), 1u);
    for (auto& rec : OfKind(r, "ad")) {
        if (rec["op"] == "ShowBanner") {
            // The time shows that the banner followed the fetched record instead of coming up at
            // the start.
            EXPECT_GT(rec["t"].get<double>(), 6.5);
        }
    }
}

TEST(ServicesScenario, AdsThatNeverInitialiseRequestNothingButTheStart) {
    auto r = RunScript("pref-int UserConsent 1\nads-init never\nlaunch\nwait 12\n");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    // The start is asked for once and not repeated during the 12 seconds.
    EXPECT_EQ(CountOps(r, "InitializeSdk"), 1u);
    EXPECT_EQ(CountOps(r, "LoadInterstitial"), 0u);
    EXPECT_EQ(CountOps(r, "CreateBanner"), 0u);
    EXPECT_TRUE(OfKind(r, "attribution").empty());
}

TEST(ServicesScenario, PushMessagesAreLoggedAndTheTokenNeverIs) {
    auto r = RunScript("launch\nframes 3\npush-token s3cr3t-t0ken\npush-message studio-news\nframes 2\n");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    auto info = LogLines(r, "info");
    // Compares the whole line, which ends after the colon, so nothing of the token can follow it.
    EXPECT_NE(std::find(info.begin(), info.end(), "Received Registration Token: "), info.end());
    EXPECT_NE(std::find(info.begin(), info.end(), "Received a new message from: studio-news"), info.end());
    // Searches the full dump of each record, whatever its kind or field, for just the token's
    // beginning, so a shortened token would be found as well.
    for (auto& rec : r.records) EXPECT_EQ(rec.dump().find("s3cr3t"), std::string::npos) << rec.dump();
}

TEST(ServicesScenario, MessagingThatFailsLogsOneErrorAndNoMessages) {
    auto r = RunScript("messaging fail\nlaunch\nframes 3\npush-message studio-news\nframes 2\n");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    auto errors = LogLines(r, "error");
    // Only the start of the line is fixed; the reason after it is free.
    ASSERT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& l) { return l.rfind("Could not resolve all Firebase dependencies: ", 0) == 0; }),
              1);
    for (auto& line : LogLines(r, "info")) EXPECT_EQ(line.find("Received a new message"), std::string::npos);
}

TEST(ServicesScenario, TheSdkKeyNeverReachesTheTrace) {
    auto r = RunScript("launch\nwait 2\n");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    for (auto& rec : r.records) EXPECT_EQ(rec.dump().find("SET-IN-DUSTLINE_AD_SDK_KEY"), std::string::npos) << rec.dump();
}

}  // namespace
