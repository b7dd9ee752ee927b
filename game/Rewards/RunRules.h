#pragma once
// What a finished run earns: its stars and its coins, and how a run time reads on screen.
//
//   one star for finishing, one for keeping at least three health ticks (all of them when
//   the level gives fewer), one for a time within the level's par: the autopilot's time in
//   the free vehicle on that level and landscape, plus 15%;
//   coins: 20, plus 5 for each level number (level 1 gives 5, level 30 gives 150), plus 10
//   for each health tick kept.
#include <string>

namespace rewards {

inline constexpr double kParMargin = 1.15;
inline constexpr int kTicksForStar = 3;
inline constexpr int kMaxStars = 3;

// A finished run, in whole milliseconds of run time.
struct FinishedRun {
    int levelIndex = 0;     // 0-based
    long long timeMs = 0;
    int ticksKept = 0;
    int ticksGiven = 0;     // the ticks the level laid out
    long long parMs = 0;    // 0: the level has no par, so no time star
};

// The par of a level whose autopilot time is `autopilotSeconds` (0 or less: none).
long long ParMs(double autopilotSeconds);
int Stars(const FinishedRun& run);
int Coins(const FinishedRun& run);

// "1:05" (decimals 0), "1:05.27" (decimals 2); an hour or more as "1:02:05".
std::string ClockText(long long ms, int decimals);
// "★★☆" for 2 of 3.
std::string StarsText(int stars);

}  // namespace rewards
