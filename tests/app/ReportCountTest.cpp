// The report's counting on small logs: sessions and their funnel, levels, ads, rewarded
// videos, and lines that cannot be read (counted, never fatal).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/studio/ReportCount.h"

namespace {

using app::report::CountReport;
using app::report::ReportCounts;

// One JSON line per event name, as the analytics service writes them.
std::string Events(const std::vector<std::string>& names) {
    // Names go in without escaping, so a quote or backslash in one would break its line.
    std::string log;
    for (const auto& n : names) log += "{\"name\":\"" + n + "\"}\n";
    return log;
}

// A shown ad as a line of the analytics log; the counts here depend on its format and its place
// among the events.
std::string Impression(const std::string& format) {
    return "{\"name\":\"ad_impression\",\"params\":{\"ad_platform\":\"AppLovin\",\"ad_source\":\"SimNetwork\","
           "\"ad_unit_name\":\"u\",\"ad_format\":\"" + format + "\",\"value\":0.0012,\"currency\":\"USD\"}}\n";
}

// A line of the attribution log. The revenue is pasted in as bare text, so a case can choose how
// the number is written, such as 1e-3 or the overflowing 1e999.
std::string Paid(const std::string& type, const std::string& revenue) {
    return "{\"network\":\"SimNetwork\",\"revenue\":" + revenue +
           ",\"currency\":\"USD\",\"params\":{\"country\":\"US\",\"ad_unit\":\"u\",\"ad_type\":\"" + type +
           "\",\"placement\":\"\",\"ecpm_payload\":\"encrypt\"},\"mediation\":\"applovin_max\"}\n";
}

using Funnel = std::array<std::uint64_t, app::report::kFunnelStepCount>;

// The check runs on the logs read whole and again on the logs read in blocks, so it must not
// depend on how they were fed. The name becomes part of the test's name and has to be unique, with
// letters and digits alone.
struct Case {
    const char* name;
    std::string analytics;
    std::string attribution;
    std::function<void(const ReportCounts&)> check;
};

// One session up to its first level start. The funnel steps in it are ST_LD_1, MM_ST, CS_ST,
// MS_ST, LS_ST and LVL_ST_1; the events between them must not break the chain.
const std::vector<std::string> kToLevelOne = {"ST_LD_1", "END_LD_1", "MM_ST", "ST_LD_2", "CS_ST", "Boulder_Selected",
                                              "MS_ST", "LS_ST", "ST_LD_2", "END_LD_2", "LVL_ST_1"};

std::vector<Case> Cases() {
    std::vector<std::string> full = kToLevelOne;
    // The completion is the seventh and last step. The second level and the return to MM_ST add
    // nothing, as a session counts once a step. With a session that stops at CS_ST and one that
    // stops at its launch, the steps come to 3, 2, 2, 1, 1, 1, 1.
    full.insert(full.end(), {"TOUCH_CONTROLS_SELECTED", "LVL_CMP_1", "ST_LD_3", "LVL_ST_2", "LVL_FAILD_2", "MM_ST"});

    return {
        {"EmptyLogsGiveAnEmptyReport", "", "",
         [](const ReportCounts& c) {
             EXPECT_EQ(c.funnel, Funnel{});
             EXPECT_EQ(c.analytics.lines, 0u);
             EXPECT_TRUE(c.ads.empty());
             // With no sessions the result is zero, not a division by zero.
             EXPECT_EQ(c.revenuePerSession(), 0.0);
         }},
        {"FunnelCountsEachSessionOnceAtEveryStepItPassed",
         Events(full) + Events({"ST_LD_1", "MM_ST", "CS_ST", "MM_ST", "CS_ST"}) + Events({"ST_LD_1"}), "",
         [](const ReportCounts& c) { EXPECT_EQ(c.funnel, (Funnel{3, 2, 2, 1, 1, 1, 1})); }},
        {"FunnelStepsCountOnlyInOrder",
         // Before any launch nothing joins the funnel; a level selection reached without the
         // mode selection is no step of it; a completion without a start neither.
         Events({"MM_ST", "LVL_ST_1", "ST_LD_1", "MM_ST", "LS_ST", "LVL_ST_3", "LVL_CMP_3", "ST_LD_1", "LVL_CMP_1"}), "",
         [](const ReportCounts& c) {
             // Two launches give the 2, and the MM_ST after the first gives the 1. LS_ST comes
             // without CS_ST and MS_ST before it, so that session stops at step two; the second
             // has no MM_ST at all.
             EXPECT_EQ(c.funnel, (Funnel{2, 1, 0, 0, 0, 0, 0}));
             // Level counts do not depend on the funnel: this start came before the first launch
             // and still counts.
             EXPECT_EQ(c.levels[0].starts, 1u);
             EXPECT_EQ(c.levels[2].completes, 1u);
         }},
        {"LevelsCountStartsCompletionsAndFailuresApart",
         Events({"LVL_ST_1", "LVL_FAILD_1", "LVL_ST_1", "LVL_CMP_1", "LVL_ST_30", "LVL_ST_0", "LVL_CMP_31",
                 "LVL_ST_x", "LVL_ST_"}),
         "",
         [](const ReportCounts& c) {
             // Levels count from 1 and the array from 0, so LVL_ST_1 lands in levels[0] and
             // LVL_ST_30 in levels[29].
             EXPECT_EQ(c.levels[0].starts, 2u);
             EXPECT_EQ(c.levels[0].completes, 1u);
             EXPECT_EQ(c.levels[0].fails, 1u);
             EXPECT_EQ(c.levels[29].starts, 1u);
             // LVL_ST_0 and LVL_CMP_31 lie just outside the range on either side. They are counted
             // here, apart from the unknown names.
             EXPECT_EQ(c.levelEventsOutOfRange, 2u);
             EXPECT_EQ(c.analytics.unknownEvents, 2u);  // no number after the prefix
         }},
        {"AdsByFormatWithRevenuePerSession", Events({"ST_LD_1", "ST_LD_1"}),
         Paid("MREC", "0.5") + Paid("INTER", "1.25") + Paid("MREC", "0.25") + Paid("", "1e-3"),
         [](const ReportCounts& c) {
             ASSERT_EQ(c.ads.size(), 3u);
             EXPECT_EQ(c.ads.at("MREC").impressions, 2u);
             EXPECT_DOUBLE_EQ(c.ads.at("MREC").revenue, 0.75);
             EXPECT_DOUBLE_EQ(c.ads.at("INTER").revenue, 1.25);
             // An empty ad type is filed under "unknown" and its revenue still counts; a type that
             // is absent makes the line one with missing fields instead.
             EXPECT_EQ(c.ads.at("unknown").impressions, 1u);
             EXPECT_EQ(c.impressions(), 4u);
             // 0.5 + 1.25 + 0.25 + 0.001 = 2.001, shared by the two sessions.
             EXPECT_DOUBLE_EQ(c.revenuePerSession(), 2.001 / 2);
         }},
        {"RevenueRecordsWithoutTypeOrAmountAreCountedAside", "",
         "{\"revenue\":1,\"params\":{}}\n{\"params\":{\"ad_type\":\"MREC\"}}\n"
         "{\"revenue\":\"1\",\"params\":{\"ad_type\":\"MREC\"}}\n" + Paid("BANNER", "2") +
             Paid("MREC", "1e999"),  // JSON, but no amount a sum survives
         [](const ReportCounts& c) {
             // The four are a missing type, a missing amount, an amount written as a string, and
             // 1e999, which is too large for a double.
             EXPECT_EQ(c.attribution.missingFields, 4u);
             EXPECT_EQ(c.attribution.records, 1u);
             // Just BANNER is listed: the lines set aside left no empty MREC entry behind.
             EXPECT_EQ(c.ads.size(), 1u);
         }},
        {"RewardedVideosCountWhereTheyWerePaidFor",
         Events({"ST_LD_1", "MM_ST"}) + Impression("REWARDED") +                                  // other
             Events({"CS_ST"}) + Impression("REWARDED") + Events({"Boulder_Unlocked"}) +        // vehicle by video
             Events({"Mesa Runner_Unlocked"}) +                                                // by coins
             Impression("REWARDED") + Events({"MS_ST", "Dune_Unlocked"}) +                     // left: coins
             Impression("REWARDED") + Impression("INTER") +                                    // mode video
             Events({"LS_ST"}) + Impression("REWARDED") + Events({"MM_ST", "LS_ST"}) +         // no pay-out
             Impression("REWARDED") + Events({"LVL_ST_4"}) +                                   // level by video
             Impression("REWARDED") +                                                          // revive
             Events({"LVL_CMP_4", "GIVEAWAY_PANEL_OPENED", "GIVEAWAY_AD_BTN_CLICKED"}) + Impression("REWARDED") +
             Events({"GIVEAWAY_AD_BTN_CLICKED", "Rock(Clone)_GA_UNL", "GIVEAWAY_PANEL_CLOSED"}) +
             Impression("REWARDED"),                                                           // revive again
         "",
         [](const ReportCounts& c) {
             // The screen last entered decides what a video counts for, and what follows decides
             // whether it paid. Nine rewarded videos are in the log: 1 other, 2 vehicle, 1 mode, 2
             // level, 2 revive and 1 giveaway. The INTER impression joins none of them.
             const auto& r = c.rewarded;
             EXPECT_EQ(r.otherVideos, 1u);
             EXPECT_EQ(r.vehicleVideos, 2u);
             // A video pays for one unlock on the same screen. Boulder follows its video; Mesa
             // Runner finds that video spent, and Dune comes after the screen was left, so both
             // count as coins.
             EXPECT_EQ(r.vehiclesByVideo, 1u);
             EXPECT_EQ(r.vehiclesByCoins, 2u);
             EXPECT_EQ(r.modeVideos, 1u);
             EXPECT_EQ(r.levelVideos, 2u);
             // The first level video lapses when the player goes back to MM_ST; the second is
             // followed by LVL_ST_4 and pays for it.
             EXPECT_EQ(r.levelPlaysByVideo, 1u);
             // One video comes after the level start, the other after the giveaway panel closed.
             // Closing the panel returns to the level, even though it was completed.
             EXPECT_EQ(r.reviveVideos, 2u);
             EXPECT_EQ(r.giveawayOpened, 1u);
             // Asks and videos are counted apart: the button was pressed twice, but one video was
             // shown while the panel was open.
             EXPECT_EQ(r.giveawayVideoAsks, 2u);
             EXPECT_EQ(r.giveawayVideos, 1u);
             EXPECT_EQ(r.giveawayTaken, 1u);
             EXPECT_EQ(c.analytics.unknownEvents, 0u);
         }},
        {"UnreadableLinesAreCountedNeverFatal",
         "{\"name\":\"ST_LD_1\"}\r\n"
         "not json at all\n"
         "\n   \n"
         "{\"name\":\"MM_ST\",}\n"                                   // trailing comma
         "{\"name\":\"MM_ST\"} trailing\n"
         "[\"MM_ST\"]\n"                                             // JSON, not a record
         "{\"name\":\"NO_SUCH_EVENT\"}\n{\"name\":\"NO_SUCH_EVENT\"}\n"
         "{\"nam\":\"MM_ST\"}\n{\"name\":7}\n"                      // no name
         "{\"name\":\"MM_ST\",\"params\":{\"a\":[1,-2.5e3,{\"b\":null}],\"c\":true,\"d\":\"\\\"\"}}\n"
         "{\"name\":\"CS_S",                                         // torn while written
         "{\"revenue\":1,\"params\":{\"ad_type\":\"MREC\"}}",        // a last line complete without its newline
         [](const ReportCounts& c) {
             // Blank lines are not counted. The eleven others split without overlap: 4 records, 4
             // not JSON, 2 with missing fields and 1 torn.
             EXPECT_EQ(c.analytics.lines, 11u);
             // The array is valid JSON but no record, and counts here with the plain text, the
             // trailing comma and the trailing word.
             EXPECT_EQ(c.analytics.notJson, 4u);
             EXPECT_EQ(c.analytics.tornLastLine, 1u);
             EXPECT_EQ(c.analytics.missingFields, 2u);
             EXPECT_EQ(c.analytics.unknownEvents, 2u);
             EXPECT_EQ(c.analytics.unknownNames.at("NO_SUCH_EVENT"), 2u);
             // A record is a line with a readable name, known or not, so the two NO_SUCH_EVENT
             // lines count here as well as among the unknown.
             EXPECT_EQ(c.analytics.records, 4u);
             EXPECT_EQ(c.funnel, (Funnel{1, 1, 0, 0, 0, 0, 0}));
             // A last line without its newline is torn only if it does not parse; this one is
             // complete and its ad counts.
             EXPECT_EQ(c.attribution.tornLastLine, 0u);
             EXPECT_EQ(c.ads.at("MREC").impressions, 1u);
         }},
        {"EscapedNamesReadAsTheirText",
         "{\"name\":\"LVL_ST_\\u0031\"}\n{\"name\":\"Caf\\u00e9 \\ud83d\\ude99_Unlocked\"}\n"
         "{\"name\":\"\\u00e9\\ud800x\"}\n",
         "",
         [](const ReportCounts& c) {
             EXPECT_EQ(c.levels[0].starts, 1u);
             EXPECT_EQ(c.rewarded.vehiclesByCoins, 1u);
             // The x after the lone surrogate survives. In this literal \xBD ends before it
             // because x is no hex digit; a letter from a to f there would be read into the
             // escape.
             EXPECT_EQ(c.analytics.unknownNames.count("\xC3\xA9\xEF\xBF\xBDx"), 1u);  // lone surrogate: U+FFFD
         }},
        {"DeepNestingIsRefusedNotRecursedInto",
         "{\"name\":\"MM_ST\",\"params\":" + std::string(100000, '[') + std::string(100000, ']') + "}\n", "",
         [](const ReportCounts& c) { EXPECT_EQ(c.analytics.notJson, 1u); }},
    };
}

// The parameterised tests run as Logs/Count, so the plain tests named Count below form a suite of
// their own without this fixture.
class Count : public testing::TestWithParam<Case> {};

TEST_P(Count, SmallLog) {
    const Case& c = GetParam();
    c.check(CountReport(c.analytics, c.attribution));
}

// The same logs read as a file is, in blocks that cut lines anywhere, the two logs' blocks
// interleaved: the same counts.
TEST_P(Count, SmallLogInBlocks) {
    const Case& c = GetParam();
    // Size 1 cuts between all neighbouring bytes, inside escapes and between \r and \n too. 4096
    // takes the short logs whole but still cuts the deeply nested line.
    for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE("blocks of " + std::to_string(size) + " bytes");
        app::report::ReportCounter counter;
        for (std::size_t at = 0; at < std::max(c.analytics.size(), c.attribution.size()); at += size) {
            // The loop runs to the end of the longer log, so the shorter one needs this guard:
            // substr throws when its start lies past the end. Its length is clipped, so the last
            // block may be short.
            if (at < c.analytics.size()) counter.Analytics(std::string_view(c.analytics).substr(at, size));
            if (at < c.attribution.size()) counter.Attribution(std::string_view(c.attribution).substr(at, size));
        }
        // Until Finish the counter cannot know that a line without a newline is the last, so torn
        // or complete is settled here.
        c.check(counter.Finish());
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, Count, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(Count, UnknownNamesAreKeptUpToTheCap) {
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) names.push_back("ODD_" + std::to_string(i));
    const ReportCounts c = CountReport(Events(names), "");
    // The cap limits the names that are kept, not the count: all 50 events are counted.
    EXPECT_EQ(c.analytics.unknownEvents, 50u);
    EXPECT_EQ(c.analytics.unknownNames.size(), app::report::kMaxUnknownNames);
}

// A line longer than any record is not held whole: it counts as not JSON (or as the torn
// last line), and the lines after it count as ever.
TEST(Count, ALineLongerThanAnyRecordIsNotHeldWhole) {
    const std::string overlong(app::report::kMaxLineBytes + 10, 'x');
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last ? "the last line" : "a line in the middle");
        // Without a newline the long line is the end of the log; with one, a normal record follows
        // to show that counting picks up again.
        const std::string log = Events({"ST_LD_1"}) + overlong + (last ? "" : "\n" + Events({"MM_ST"}));
        app::report::ReportCounter counter;
        for (std::size_t at = 0; at < log.size(); at += 65536) counter.Analytics(std::string_view(log).substr(at, 65536));
        const ReportCounts c = counter.Finish();
        // In the middle: two records and one line that is not JSON make 3. At the end: one record
        // and one torn line make 2.
        EXPECT_EQ(c.analytics.lines, last ? 2u : 3u);
        EXPECT_EQ(c.analytics.records, last ? 1u : 2u);
        EXPECT_EQ(c.analytics.notJson, last ? 0u : 1u);
        EXPECT_EQ(c.analytics.tornLastLine, last ? 1u : 0u);
    }
}

}  // namespace
