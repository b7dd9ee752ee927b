#pragma once
// The counting behind `dustline report`: the two event logs of a data directory in, the
// studio's tables out. Pure functions over the logs' text, so that they are tested on small
// logs and timed on large ones without touching a file; the logs may come in blocks as they
// are read, so that what is held is a block and a line whatever the logs' size.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace app::report {

// The funnel's steps, in order, with the names its CSV uses.
enum FunnelStep : int { kLaunch, kMenu, kShowroom, kModes, kLevels, kLevelStart, kLevelComplete, kFunnelStepCount };
inline constexpr std::array<const char*, kFunnelStepCount> kFunnelSteps = {
    "launch", "menu", "showroom", "modes", "levels", "level_start", "level_complete"};

inline constexpr int kLevelCount = 30;

// No record is this long: a longer line is not kept whole, and counts as not JSON.
inline constexpr std::size_t kMaxLineBytes = 8 << 20;

// What one log held, good and bad, so the page can show how far to trust it.
struct LogHealth {
    std::uint64_t lines = 0;           // non-blank lines
    std::uint64_t records = 0;         // lines that are JSON objects of the expected shape
    std::uint64_t notJson = 0;         // lines that are not JSON (or not an object)
    std::uint64_t tornLastLine = 0;    // 1 when the last line is cut short (no newline, not JSON)
    std::uint64_t missingFields = 0;   // JSON objects without the fields a record must have
    std::uint64_t unknownEvents = 0;   // analytics records whose name the report does not know
    std::map<std::string, std::uint64_t> unknownNames;  // at most kMaxUnknownNames distinct names
};
inline constexpr std::size_t kMaxUnknownNames = 20;

struct LevelCounts {
    std::uint64_t starts = 0, completes = 0, fails = 0;
};

struct AdFormatCounts {
    std::uint64_t impressions = 0;
    double revenue = 0;
};

// Rewarded videos by where they were shown: the game logs the paid impression of each video
// ("ad_impression" with ad_format "REWARDED") and, for vehicles and the giveaway offer, the
// unlock itself. The screen a video belongs to is the last screen the log opened before it.
struct RewardedCounts {
    std::uint64_t vehicleVideos = 0;         // videos shown in the showroom
    std::uint64_t vehiclesByVideo = 0;       // "<vehicle>_Unlocked" after a showroom video
    std::uint64_t vehiclesByCoins = 0;       // "<vehicle>_Unlocked" with no video before it
    std::uint64_t modeVideos = 0;            // videos shown in the mode selection (unlock a mode)
    std::uint64_t levelVideos = 0;           // videos shown in the level selection
    std::uint64_t levelPlaysByVideo = 0;     // a level start next after a level-selection video
    std::uint64_t reviveVideos = 0;          // videos shown in a level outside the giveaway offer
    std::uint64_t giveawayOpened = 0;        // "GIVEAWAY_PANEL_OPENED"
    std::uint64_t giveawayVideoAsks = 0;     // "GIVEAWAY_AD_BTN_CLICKED"
    std::uint64_t giveawayVideos = 0;        // videos shown while the offer was open
    std::uint64_t giveawayTaken = 0;         // "<vehicle>_GA_UNL"
    std::uint64_t otherVideos = 0;           // videos before any screen of the above
};

struct ReportCounts {
    std::array<std::uint64_t, kFunnelStepCount> funnel{};   // sessions that passed each step
    std::array<LevelCounts, kLevelCount> levels{};           // index 0 is level 1
    std::uint64_t levelEventsOutOfRange = 0;                 // level events numbered outside 1..30
    std::map<std::string, AdFormatCounts, std::less<>> ads;  // by the attribution log's ad_type
    RewardedCounts rewarded;
    LogHealth analytics, attribution;

    std::uint64_t sessions() const { return funnel[kLaunch]; }
    std::uint64_t impressions() const;
    double revenue() const;
    double revenuePerSession() const;
};

// Counts the analytics log and the attribution log (JSON Lines, as the services append
// them). Never fails: what cannot be read is counted in the logs' health.
ReportCounts CountReport(std::string_view analyticsLog, std::string_view attributionLog);

// The same, over logs fed in blocks of any size (a line may be split anywhere); the two logs
// are independent, so their blocks may come in any order.
class ReportCounter {
public:
    ReportCounter();
    ~ReportCounter();
    ReportCounter(const ReportCounter&) = delete;
    ReportCounter& operator=(const ReportCounter&) = delete;

    void Analytics(std::string_view block);
    void Attribution(std::string_view block);
    // The counts, once both logs have been fed to their ends (each one's last line may lack
    // its newline). Call once.
    ReportCounts Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace app::report
