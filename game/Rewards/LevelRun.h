#pragma once
// The run of the level being played: its clock, its ghost and its result.
//
// The clock runs while the player drives: not while the pause or settings panel is up, a
// revive offer or the completion is under way, or the scene is being left; it starts with
// the level's first frame. The HUD shows it beside the level number. At the finish the run
// gets its result (time, ticks kept, stars, coins; see RunRules.h): the coins go onto the
// stored balance that the showroom spends from, the best run of the level and landscape is
// kept (BestRuns.h), and a `result` record is traced. The level-complete panel then counts
// the time, the stars and the coins up and says whether the run beat the best.
//
// The ghost: the player's poses through a run that sets a new best time are kept as the
// level's ghost (GhostFile.h); the next run of that level and landscape replays it beside
// the player, on the same clock, as long as the settings panel's ghost toggle is on (it is
// until the player turns it off; the choice is stored under "GhostOff").
#include <optional>
#include <string>
#include <vector>

#include "engine/FieldTable.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Ui.h"
#include "game/Rewards/BestRuns.h"
#include "game/Rewards/GhostFile.h"

class GameManager;

// The autopilot's times in the free vehicle on every level of one mode's landscape, in
// level order (seconds); assets/data/par-times.json, made by scripts/measure-par.
struct AutopilotTimes {
    std::string mode;
    std::vector<float> seconds;
    static void Describe(engine::FieldTable<AutopilotTimes>& t);
};

class LevelRun : public engine::Component {
    DUSTLINE_COMPONENT(LevelRun)
public:
    // The HUD's clock, beside the level number.
    engine::Ref<engine::Text> timerText;
    // The level-complete panel's lines.
    engine::Ref<engine::Text> resultStarsText;
    engine::Ref<engine::Text> resultTimeText;
    engine::Ref<engine::Text> resultBestText;
    engine::Ref<engine::Text> resultCoinsText;
    // The mark on the settings panel's ghost toggle: "/" while the ghost is off.
    engine::Ref<engine::Text> ghostControlLine;
    std::vector<AutopilotTimes> autopilotTimes;
    // The balance a player has before any coins were stored (the menu's own authored one).
    int startingCoins = 0;
    // Seconds the complete panel takes to count up.
    float countUpTime = 1.2f;

    static inline engine::Ref<LevelRun> Instance;

    // The key of the ghost toggle: 1 off, absent or 0 on.
    static inline const std::string kGhostOffKey = "GhostOff";

    LevelRun();
    static constexpr auto Operations();
    void Awake() override;
    void Update() override;

    // Bound to the settings panel's ghost toggle.
    void ChangeGhostState();
    // The same switch from elsewhere (a scenario): stores the choice and shows or hides
    // the ghost at once.
    static void SetGhostShown(bool shown);
    static bool GhostShown();

    // The level controller's completion, for the level index it played.
    void Complete(int playedIndex);

    // For the automation state and the view.
    double runSeconds() const { return runSeconds_; }
    rewards::BestRun storedBest();
    int levelIndex() const { return levelIndex_; }
    const std::string& mode() const { return mode_; }
    // The ghost's pose now, while one is replayed.
    std::optional<rewards::GhostPose> ghostPose() const;
    int ghostVehicle() const { return ghost_ ? ghost_->vehicleIndex : 0; }

    static void Describe(engine::FieldTable<LevelRun>& t);

private:
    struct Result {
        long long timeMs = 0;
        int stars = 0, coins = 0;
        bool newBest = false;
        std::optional<long long> bestMs;  // the best before this run
    };

    void Begin(GameManager& gm);
    void Tick(GameManager& gm, double dt);
    void ShowClock();
    void LoadGhost();
    void SaveGhost(long long timeMs);
    void CountUp(double dt);
    void ShowResult(double progress);
    long long ParMs() const;
    void AddCoins(int coins);

    bool begun_ = false;
    int levelIndex_ = 0;
    std::string mode_;
    int vehicleIndex_ = 0;
    double runSeconds_ = 0;
    long long shownSecond_ = -1;
    rewards::GhostRecorder recorder_;
    bool ghostTooLong_ = false;
    std::optional<rewards::Ghost> ghost_;
    std::optional<Result> result_;
    double countUp_ = -1;  // seconds since the complete panel showed; < 0 not yet
    double sinceShown_ = 0;
};
