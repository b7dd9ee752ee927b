#pragma once
// The best run of each level and landscape, kept in the persistent store beside the
// player's progress: the fastest time ("BestTime_" + mode + "_" + level index, in
// milliseconds) and the most stars ("BestStars_" + mode + "_" + level index, 1 to 3). Each
// is only ever replaced by a better one. A stored value that no run could have left (a
// time of 0 or less or of more than a day, stars outside 1..3, text where a number belongs)
// is said once in the log and read as none, so the level plays as if nothing were stored.
#include <optional>
#include <string>

namespace rewards {

inline constexpr long long kLongestRunMs = 24LL * 3600 * 1000;

struct BestRun {
    std::optional<long long> timeMs;  // none: never finished (or what was stored is unusable)
    int stars = 0;                    // 0: never finished
};

std::string BestTimeKey(const std::string& mode, int levelIndex);
std::string BestStarsKey(const std::string& mode, int levelIndex);

BestRun ReadBest(const std::string& mode, int levelIndex);

// What recording a finished run did to the best of its level and landscape.
struct Recorded {
    BestRun before, after;
    bool newBestTime = false;  // faster than the stored best, or the first finish
};
Recorded RecordRun(const std::string& mode, int levelIndex, long long timeMs, int stars);

// The process ends: a bad value is said again by the next one.
void ResetBestRunNotices();

}  // namespace rewards
