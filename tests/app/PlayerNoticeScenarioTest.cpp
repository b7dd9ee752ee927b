// What a player is told when a link is opened: a line on screen that names the address
// (a headless run has no browser to start), on the consent screen and in the menu alike,
// gone after a few seconds; a second link's line stays its own full time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TraceKit.h"

namespace {

using tracekit::OfKind;

// The notice line's texts and shows/hides, as "text ..." and "shown t" / "hidden t".
std::vector<std::string> NoticeLog(const tracekit::Run& r) {
    std::vector<std::string> log;
    for (const auto& rec : r.records) {
        if (rec.value("path", "") != "PlayerNotice/Line") continue;
        if (rec["k"] == "text") log.push_back("text " + rec["value"].get<std::string>());
        if (rec["k"] == "active")
            log.push_back((rec["value"].get<bool>() ? "shown " : "hidden ") + std::to_string(rec["t"].get<double>()).substr(0, 4));
    }
    return log;
}

TEST(PlayerNotice, AnOpenedLinkIsShownWithItsAddressUntilItsTimeIsUp) {
    const auto r = tracekit::RunScript(R"(launch
wait 1
press OpenPrivacyPolicy
wait 5
press OnClickYes
wait 12
press RateUs
wait 2
press MoreGames
wait 3
press PrivacyPolicy
wait 6
)");
    ASSERT_EQ(r.exitCode, 0) << r.error;
    const std::string none = "text No browser could be opened. The address is https://www.example.com/";
    EXPECT_EQ(NoticeLog(r), (std::vector<std::string>{
                                none + "dustline/privacy", "shown 1.00", "hidden 5.00",
                                none + "dustline", "shown 18.0",
                                none + "games", "shown 20.0",  // the rate line's time no longer counts
                                none + "dustline/privacy", "shown 23.0", "hidden 27.0"}));
    int opened = 0;
    for (const auto& d : OfKind(r, "device")) opened += d["op"] == "open-url";
    EXPECT_EQ(opened, 4) << "each link is still asked of the device once";
}

}  // namespace
