/*
 * Reads and updates the best time and the best star count of a level, each under its own key so
 * that one can improve without the other. ReadBest lets only plausible stored values through, and
 * RecordRun compares a new run with that filtered result, so the first valid run overwrites an
 * unusable value.
 */
#include "game/Rewards/BestRuns.h"

#include <set>

#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "game/Rewards/RunRules.h"

namespace rewards {

namespace {

using engine::PlayerPrefs;

std::set<std::string>& Noticed() {
    static std::set<std::string> keys;
    return keys;
}

// Once per key and process: the level grid reads every level each time it opens.
void SayUnusable(const std::string& key, const std::string& what, const std::string& mode, int levelIndex) {
    // insert reports whether the key was new, so the test and the remembering are one step.
    if (!Noticed().insert(key).second) return;
    engine::LogError("Best runs: " + key + " holds " + what + ", which is not a " +
                     (key.starts_with("BestTime_") ? "run time" : "star count") + "; " + mode + " level " +
                     std::to_string(levelIndex + 1) + " plays as if no best run were stored");
}

// Keys use the index from 0 while the log counts from 1: index 0 is stored under a key ending in
// _0 and reported as level 1.
std::string Suffix(const std::string& mode, int levelIndex) { return mode + "_" + std::to_string(levelIndex); }

// A key that holds text reads as 0 and is still there: that is a bad value too.
std::string Shown(const std::string& key) {
    if (PlayerPrefs::GetInt(key) == 0 && !PlayerPrefs::GetString(key).empty())
        return "the text \"" + PlayerPrefs::GetString(key) + "\"";
    return std::to_string(PlayerPrefs::GetInt(key));
}

}  // namespace

std::string BestTimeKey(const std::string& mode, int levelIndex) { return "BestTime_" + Suffix(mode, levelIndex); }
std::string BestStarsKey(const std::string& mode, int levelIndex) { return "BestStars_" + Suffix(mode, levelIndex); }

BestRun ReadBest(const std::string& mode, int levelIndex) {
    BestRun best;
    const std::string timeKey = BestTimeKey(mode, levelIndex);
    if (PlayerPrefs::HasKey(timeKey)) {
        const long long ms = PlayerPrefs::GetInt(timeKey);
        if (ms > 0 && ms <= kLongestRunMs) best.timeMs = ms;
        else SayUnusable(timeKey, Shown(timeKey), mode, levelIndex);
    }
    const std::string starsKey = BestStarsKey(mode, levelIndex);
    if (PlayerPrefs::HasKey(starsKey)) {
        const int stars = PlayerPrefs::GetInt(starsKey);
        if (stars >= 1 && stars <= kMaxStars) best.stars = stars;
        else SayUnusable(starsKey, Shown(starsKey), mode, levelIndex);
    }
    return best;
}

Recorded RecordRun(const std::string& mode, int levelIndex, long long timeMs, int stars) {
    Recorded r;
    r.before = ReadBest(mode, levelIndex);
    r.after = r.before;
    const bool usable = timeMs > 0 && timeMs <= kLongestRunMs;
    // An equal time is no new best: with 61500 stored, 61500 changes nothing and 61499 replaces
    // it.
    if (usable && (!r.before.timeMs || timeMs < *r.before.timeMs)) {
        r.newBestTime = true;
        r.after.timeMs = timeMs;
        // The cast loses nothing, as a usable time is at most 86,400,000 and fits an int.
        PlayerPrefs::SetInt(BestTimeKey(mode, levelIndex), static_cast<int>(timeMs));
    }
    // Judged apart from the time, so a slower run with more stars still raises the star count.
    if (stars > r.before.stars && stars >= 1 && stars <= kMaxStars) {
        r.after.stars = stars;
        PlayerPrefs::SetInt(BestStarsKey(mode, levelIndex), stars);
    }
    return r;
}

void ResetBestRunNotices() { Noticed().clear(); }

}  // namespace rewards
