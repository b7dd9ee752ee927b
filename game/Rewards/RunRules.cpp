/*
 * Works out par, stars, coins and display texts from its arguments alone, keeping no state. ParMs
 * feeds Stars through FinishedRun::parMs, where 0 means no par.
 */
#include "game/Rewards/RunRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rewards {

namespace {
constexpr int kBaseCoins = 20;
constexpr int kCoinsPerLevel = 5;
constexpr int kCoinsPerTick = 10;
}  // namespace

long long ParMs(double autopilotSeconds) {
    if (!std::isfinite(autopilotSeconds) || autopilotSeconds <= 0) return 0;
    return std::llround(autopilotSeconds * kParMargin * 1000.0);
}

int Stars(const FinishedRun& run) {
    int stars = 1;  // it finished
    // A level that gives 2 ticks asks for both; one that gives none grants this star outright.
    if (run.ticksKept >= std::min(kTicksForStar, std::max(0, run.ticksGiven))) ++stars;
    if (run.parMs > 0 && run.timeMs <= run.parMs) ++stars;
    return stars;
}

int Coins(const FinishedRun& run) {
    const int level = std::max(0, run.levelIndex) + 1;
    // Level index 4 with 2 ticks kept earns 20 + 25 + 20 = 65.
    return kBaseCoins + kCoinsPerLevel * level + kCoinsPerTick * std::max(0, run.ticksKept);
}

std::string ClockText(long long ms, int decimals) {
    ms = std::max(0LL, ms);
    decimals = std::clamp(decimals, 0, 3);
    long long unit = 1000;
    // Two decimals make the unit 10 ms: 65279 ms is 6527 units, so 65 s and 27, shown as
    // "1:05.27".
    for (int i = 0; i < decimals; ++i) unit /= 10;
    const long long ticks = ms / unit;  // cut, never rounded up: a clock does not run ahead
    const long long perSecond = 1000 / unit;
    const long long seconds = ticks / perSecond, fraction = ticks % perSecond;
    const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    char text[48];
    if (h > 0) std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", h, m, s);
    else std::snprintf(text, sizeof text, "%lld:%02lld", m, s);
    std::string out = text;
    if (decimals > 0) {
        // Padded with zeros, so a fraction of 7 reads ".07", not ".7".
        std::snprintf(text, sizeof text, ".%0*lld", decimals, fraction);
        out += text;
    }
    return out;
}

std::string StarsText(int stars) {
    std::string out;
    for (int i = 0; i < kMaxStars; ++i) out += i < stars ? "\u2605" : "\u2606";
    return out;
}

}  // namespace rewards
