/*
 * Runs the clock, ghost and result of one level. Update begins the run on its first frame with a
 * GameManager, then adds driving time to runSeconds_ and feeds the recorder. Complete turns that
 * time into result_, pays the coins, stores the best and may write a ghost, after which Update
 * counts the panel up. The HUD, the recording, the replay and the result all read the one
 * runSeconds_. Begin has to come before anything that uses mode_ or levelIndex_, so Complete and
 * storedBest call it themselves when no frame has.
 */
#include "game/Rewards/LevelRun.h"

#include <algorithm>
#include <cmath>

#include "engine/DataFile.h"
#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "engine/Trace.h"
#include "game/Level/LevelGround.h"
#include "game/Rewards/RunRules.h"
#include "game/Scripts/GlobalPrefs.h"
#include "game/Scripts/Managers/GameManager.h"

using engine::PlayerPrefs;

namespace {

constexpr const char* kOffMark = "/";
// 64 MiB. A full ghost of 250000 poses, each eight 4-byte floats, is about 8 MB, so a valid file
// fits well within it.
constexpr std::size_t kLargestGhostFile = 64u << 20;
constexpr double kCountUpStep = 1.0 / 20;  // the panel's numbers change at most 20 times a second

// An unset label is skipped, and a text that already reads the same is not set again.
void SetText(const engine::Ref<engine::Text>& label, const std::string& value) {
    if (engine::Text* text = label.get(); text && text->text() != value) text->SetText(value);
}

double Seconds3(long long ms) { return double(ms) / 1000.0; }

}  // namespace

constexpr auto LevelRun::Operations() {
    return engine::OperationTable<LevelRun>({
        {"ChangeGhostState", &LevelRun::ChangeGhostState},
    });
}

LevelRun::LevelRun() { RegisterOperations<LevelRun>(); }

void AutopilotTimes::Describe(engine::FieldTable<AutopilotTimes>& t) {
    t.Field("mode", &AutopilotTimes::mode).Field("seconds", &AutopilotTimes::seconds);
}

void LevelRun::Describe(engine::FieldTable<LevelRun>& t) {
    t.Field("timerText", &LevelRun::timerText)
        .Field("resultStarsText", &LevelRun::resultStarsText)
        .Field("resultTimeText", &LevelRun::resultTimeText)
        .Field("resultBestText", &LevelRun::resultBestText)
        .Field("resultCoinsText", &LevelRun::resultCoinsText)
        .Field("ghostControlLine", &LevelRun::ghostControlLine)
        .Field("autopilotTimes", &LevelRun::autopilotTimes)
        .Field("startingCoins", &LevelRun::startingCoins, 0, 1000000000)
        .Field("countUpTime", &LevelRun::countUpTime, 0.0f, 60.0f);
}

// Lets the static SetGhostShown find the live run's toggle mark.
void LevelRun::Awake() { Instance = refAs<LevelRun>(); }

// The level controller has chosen the level and spawned the vehicle before the first frame;
// the run begins in that frame.
void LevelRun::Begin(GameManager& gm) {
    begun_ = true;
    levelIndex_ = gm.currentLevelNumber;
    vehicleIndex_ = gm.currentCarIndex;
    const LevelGround* ground = LevelGround::Instance.get();
    const Landscape* landscape = ground ? ground->landscape() : nullptr;
    // The landscape in play decides the mode; the stored choice is only used when there is no
    // ground or no landscape.
    mode_ = landscape ? landscape->mode : PlayerPrefs::GetString(GlobalPrefs::CurrentMode);
    if (engine::Text* mark = ghostControlLine.get()) mark->SetText(GhostShown() ? "" : kOffMark);
    // The ghost's path and its check are built from mode_ and levelIndex_, so both must be set by
    // now.
    LoadGhost();
    ShowClock();
}

void LevelRun::Update() {
    GameManager* gm = GameManager::Instance.get();
    if (!gm) return;
    if (!begun_) Begin(*gm);
    const double dt = engine::Time::deltaTime();
    if (gm->IsDriving()) Tick(*gm, dt);
    if (result_) CountUp(dt);
}

void LevelRun::Tick(GameManager& gm, double dt) {
    // The pose at the start of the run, then each frame's pose at the run time it is reached.
    const engine::GameObject* car = gm.currentCar.get();
    // A run of hours (a vehicle left standing) is not kept as a ghost: its poses stop
    // being gathered once a file could no longer hold them.
    const bool recording = car && !ghostTooLong_;
    // At() gives nothing before a ghost's first pose, so without this pose at 0 the replay would
    // start a frame late.
    if (recording && recorder_.kept() == 0)
        recorder_.Add({0.0f, car->transform().position(), car->transform().rotation()});
    runSeconds_ += dt;
    if (recording) recorder_.Add({float(runSeconds_), car->transform().position(), car->transform().rotation()});
    // Gathering stops at 249936 kept poses, close to seven hours at ten a second. The 64 leaves
    // room for poses added after this check, such as the last one that Finish keeps. The flag is
    // never cleared, and SaveGhost reads it too.
    if (recorder_.kept() + 64 >= rewards::kMostGhostPoses) ghostTooLong_ = true;
    ShowClock();
}

// Cuts to whole seconds, so 65.9 s reads "1:05", and builds the text only when the second changes.
// shownSecond_ starts at -1 so that "0:00" is written too.
void LevelRun::ShowClock() {
    const long long second = static_cast<long long>(runSeconds_);
    if (second == shownSecond_) return;
    shownSecond_ = second;
    SetText(timerText, rewards::ClockText(second * 1000, 0));
}

// May be asked before the first Update, so it begins the run itself; otherwise it would read the
// best of an empty mode and level 0.
rewards::BestRun LevelRun::storedBest() {
    if (!begun_)
        if (GameManager* gm = GameManager::Instance.get()) Begin(*gm);
    return rewards::ReadBest(mode_, levelIndex_);
}

// Gives 0, which means no par, when the mode has no list or the list is too short for this level.
long long LevelRun::ParMs() const {
    for (const AutopilotTimes& times : autopilotTimes)
        if (times.mode == mode_ && levelIndex_ >= 0 && std::size_t(levelIndex_) < times.seconds.size())
            return rewards::ParMs(times.seconds[std::size_t(levelIndex_)]);
    return 0;
}

// ---- the finish ----

void LevelRun::Complete(int playedIndex) {
    GameManager* gm = GameManager::Instance.get();
    // A run completes once: a second call would pay the coins and record the run again.
    if (!gm || result_) return;
    if (!begun_) Begin(*gm);
    // The index passed in wins over the one Begin took, because ParMs and SaveGhost read
    // levelIndex_.
    levelIndex_ = playedIndex;

    rewards::FinishedRun run;
    run.levelIndex = playedIndex;
    run.timeMs = std::llround(runSeconds_ * 1000.0);
    run.ticksKept = std::max(0, gm->remainingTick);
    run.ticksGiven = gm->totalTickCount;
    run.parMs = ParMs();

    Result r;
    r.timeMs = run.timeMs;
    r.stars = rewards::Stars(run);
    r.coins = rewards::Coins(run);
    // RecordRun also hands back the best from before this run, which the panel shows as the time
    // to beat.
    const rewards::Recorded recorded = rewards::RecordRun(mode_, playedIndex, run.timeMs, r.stars);
    r.newBest = recorded.newBestTime;
    r.bestMs = recorded.before.timeMs;
    AddCoins(r.coins);
    engine::trace::Emit("result", {{"level", playedIndex},
                                   {"mode", mode_},
                                   {"time", Seconds3(run.timeMs)},
                                   {"ticks", run.ticksKept},
                                   {"stars", r.stars},
                                   {"coins", r.coins},
                                   {"best", r.newBest}});
    // Only a new best time writes a ghost, so a run that merely earns more stars leaves the old
    // one in place.
    if (r.newBest) SaveGhost(run.timeMs);
    // ShowResult reads result_ without a check, so it is set first. Its presence also starts
    // CountUp in Update.
    result_ = r;
    ShowResult(0);
}

void LevelRun::AddCoins(int coins) {
    // HasKey tells a player who has spent everything (a stored 0) from one with no stored balance,
    // who gets startingCoins.
    const int balance = PlayerPrefs::HasKey(GlobalPrefs::PlayerCoins) ? PlayerPrefs::GetInt(GlobalPrefs::PlayerCoins)
                                                                      : startingCoins;
    // Added in 64 bits and then clamped, so a balance of 2147483640 plus 50 coins stays at
    // 2147483647 and does not wrap.
    const long long total = std::clamp<long long>(static_cast<long long>(balance) + coins, INT32_MIN, INT32_MAX);
    PlayerPrefs::SetInt(GlobalPrefs::PlayerCoins, static_cast<int>(total));
}

// Once the complete panel is up, its numbers run up from nothing to the run's.
void LevelRun::CountUp(double dt) {
    GameManager* gm = GameManager::Instance.get();
    const engine::GameObject* panel = gm ? gm->levelCompletePanel.get() : nullptr;
    // Nothing counts until the panel is active. countUp_ starts at -1, so even a countUpTime of 0
    // passes this test once and shows the final numbers.
    if (!panel || !panel->activeInHierarchy() || countUp_ >= countUpTime) return;
    countUp_ = std::max(0.0, countUp_) + dt;
    sinceShown_ += dt;
    const bool done = countUp_ >= countUpTime;
    // The last step skips the rate limit; otherwise the count could stop just short of the real
    // result.
    if (!done && sinceShown_ < kCountUpStep) return;
    sinceShown_ = 0;
    ShowResult(countUpTime > 0 ? std::min(1.0, countUp_ / countUpTime) : 1.0);
}

void LevelRun::ShowResult(double progress) {
    const Result& r = *result_;
    const bool done = progress >= 1.0;
    // Splits the time into stars + 1 equal parts, the first with no star lit: with 3 stars,
    // progress 0.25 lights one, 0.5 two and 0.75 all three.
    const int stars = done ? r.stars : std::min(r.stars, int(std::floor(progress * (r.stars + 1))));
    SetText(resultStarsText, rewards::StarsText(stars));
    SetText(resultTimeText, "TIME " + rewards::ClockText(std::llround(double(r.timeMs) * progress), 2));
    const std::string best = "BEST " + (r.bestMs ? rewards::ClockText(*r.bestMs, 2) : std::string("-:--.--"));
    // While counting, the line shows the earlier best, or dashes if there was none; the news waits
    // for the final numbers.
    SetText(resultBestText, done && r.newBest ? "NEW BEST!" : best);
    SetText(resultCoinsText, "+" + std::to_string(std::lround(r.coins * progress)) + " COINS");
}

// ---- the ghost ----

bool LevelRun::GhostShown() { return PlayerPrefs::GetInt(kGhostOffKey) != 1; }

// Static, so it works with no run alive: the choice is stored either way, and ghostPose reads it
// afresh on each call.
void LevelRun::SetGhostShown(bool shown) {
    PlayerPrefs::SetInt(kGhostOffKey, shown ? 0 : 1);
    if (LevelRun* run = Instance.get()) SetText(run->ghostControlLine, shown ? "" : kOffMark);
}

void LevelRun::ChangeGhostState() { SetGhostShown(!GhostShown()); }

std::optional<rewards::GhostPose> LevelRun::ghostPose() const {
    if (!ghost_ || !GhostShown()) return std::nullopt;
    // The ghost shares the player's clock, so it stands still whenever the run does.
    return ghost_->At(runSeconds_);
}

void LevelRun::LoadGhost() {
    const std::filesystem::path& dir = gameObject().engine().dataDir();
    if (dir.empty()) return;
    const std::filesystem::path file = rewards::GhostPath(dir, mode_, levelIndex_);
    std::string why;
    const std::optional<std::string> bytes = engine::ReadDataFile(file, kLargestGhostFile, &why);
    if (!bytes) {
        // A missing file is normal for a level with no ghost yet, so it is not logged. On any
        // failure ghost_ stays empty and the run goes on without one.
        if (why != "missing") engine::LogError("Ghost: " + file.string() + " is ignored: " + why);
        return;
    }
    rewards::DecodedGhost decoded = rewards::DecodeGhost(*bytes, mode_, levelIndex_);
    if (!decoded.ghost) {
        engine::LogError("Ghost: " + file.string() + " is ignored: " + decoded.why);
        return;
    }
    ghost_ = std::move(decoded.ghost);
}

void LevelRun::SaveGhost(long long timeMs) {
    const std::filesystem::path& dir = gameObject().engine().dataDir();
    rewards::Ghost ghost;
    ghost.mode = mode_;
    ghost.levelIndex = levelIndex_;
    ghost.vehicleIndex = vehicleIndex_;
    ghost.timeMs = timeMs;
    ghost.poses = recorder_.Finish();
    // A replay moves between two poses, so fewer than two are not worth a file.
    if (dir.empty() || ghost.poses.size() < 2) return;
    if (ghostTooLong_) {
        engine::LogInfo("Ghost: the run was too long to keep as a ghost");
        return;
    }
    const std::filesystem::path file = rewards::GhostPath(dir, mode_, levelIndex_);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // The file is written only if its directory could be made. A failure is logged and nothing
    // more, so the result and the coins stand.
    const std::string error = ec ? "cannot create " + file.parent_path().string() + ": " + ec.message()
                                 : engine::files::WriteWhole(file, rewards::EncodeGhost(ghost));
    if (!error.empty()) engine::LogError("Ghost: the best run's ghost is not kept: " + error);
}
