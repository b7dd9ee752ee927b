/*
 * Runs one play of the level scene, from choosing the level and vehicle to loading the next scene.
 * Start reads the stored progress, activates a level, spawns the vehicle on it and builds the
 * damage ticks. From there the run ends in completion, started by the finish trigger, or in the
 * revive offer, which leads back to driving or to failure. Flags such as runStopped_, failing_ and
 * leaving_ keep these paths from overlapping, since buttons, ad rewards and timed waits can arrive
 * in any order. The exits set a target scene first and then show the loading screen.
 */
#include "game/Scripts/Managers/GameManager.h"

#include <string>

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "game/AdsWrapper/KestrelAdsHelperClass.h"
#include "game/Loading/FakeLoading.h"
#include "game/Level/LevelGround.h"
#include "game/OnlineServices/FirebaseEventTags.h"
#include "game/OnlineServices/QuasarDataManager.h"
#include "game/Rewards/LevelRun.h"
#include "game/Scripts/Feedback.h"
#include "game/Scripts/GlobalPrefs.h"
#include "game/Scripts/Managers/LevelData.h"
#include "game/Scripts/Managers/SoundManager.h"
#include "game/Scripts/Placement.h"
#include "game/Scripts/PlayerNotice.h"

using engine::PlayerPrefs;
using feedback::ButtonSound;
using feedback::LogEvent;
using placement::SetActive;

namespace {

constexpr int kMenuSceneOffset = 1;    // the menu scene directly precedes the level scene
constexpr int kMenuBuildIndex = 1;     // where a rewarded level play returns to
constexpr int kReplayFirstLevel = 7;   // replays beyond the last level draw from 7..25
constexpr int kReplayLastLevel = 25;
constexpr int kRandomFirstLevel = 1;   // random mode never draws the first level
constexpr int kRandomLastLevel = 29;
constexpr int kLevelsInGame = 30;
// Used when there is no server record; kMaxTicks limits what a record can ask for.
constexpr int kTicksWithoutRecord = 3;
constexpr int kMaxTicks = 5;
constexpr float kVehicleDropHeight = 0.5f;
constexpr float kMutedVolume = 0.001f;  // muted, but the track keeps its place

// Takes a pointer to member so that callers can name a clip without holding a SoundManager; the
// clip is read only once the instance is known to exist.
void PlayMusic(std::shared_ptr<engine::AudioClip> SoundManager::*clip) {
    if (SoundManager* sound = SoundManager::Instance.get()) sound->PlayCustomBgMusic(sound->*clip);
}

void StopMusic() {
    if (SoundManager* sound = SoundManager::Instance.get())
        if (engine::AudioSource* bg = sound->bgAudioSource.get()) bg->Stop();
}

void SetText(const engine::Ref<engine::Text>& label, std::string value) {
    if (engine::Text* text = label.get()) text->SetText(std::move(value));
}

// Read from the store at each call. While it is 1, finishing the level leaves the player's
// progress alone and the next button leads to the menu.
bool RewardedLevel() { return PlayerPrefs::GetInt("RewardedLevel") == 1; }

int ActiveSceneIndex() { return engine::SceneManager::GetActiveSceneBuildIndex(); }

}  // namespace

// The return type is deduced from the body, so this definition has to come before code that uses
// it. The strings are the names callers use, so renaming a method here must leave its string as it
// is.
constexpr auto GameManager::Operations() {
    return engine::OperationTable<GameManager>({
        {"Continue", &GameManager::Continue},
        {"NextBtn", &GameManager::NextBtn},
        {"LevelCompleteRestart", &GameManager::LevelCompleteRestart},
        {"LoadingTrue", &GameManager::LoadingTrue},
        {"OspreyCp", &GameManager::OspreyCp},
        {"WrenCp", &GameManager::WrenCp},
        {"ReviveYesBtn", &GameManager::ReviveYesBtn},
        {"ReviveNobtn", &GameManager::ReviveNobtn},
        {"OpenPausePanel", &GameManager::OpenPausePanel},
        {"ClosePausePanel", &GameManager::ClosePausePanel},
        {"Restart", &GameManager::Restart},
        {"Home", &GameManager::Home},
        {"OpenSettingPanel", &GameManager::OpenSettingPanel},
        {"CloseSettingPanel", &GameManager::CloseSettingPanel},
        {"WatchAdToGiveAwayUnlock", &GameManager::WatchAdToGiveAwayUnlock},
        {"CloseGiveAwayCarPanel", &GameManager::CloseGiveAwayCarPanel},
    });
}

GameManager::GameManager() { RegisterOperations<GameManager>(); }

// Publishes the manager; the finish trigger, for one, finds it through Instance and does nothing
// while that is empty.
void GameManager::Awake() { Instance = refAs<GameManager>(); }

// ---- Set-up ----

void GameManager::Start() {
    isRevived = false;
    // The level comes before the vehicle, because SetCarData takes the spawn point from the level
    // chosen here.
    SetLevelData();
    SetCarData();
    InstantiateHealthTicks();

    // Both setters treat anything but a stored 1 as off, so a player who has never stored a choice
    // would otherwise start muted and without vibration.
    if (PlayerPrefs::GetInt(GlobalPrefs::FIRSTPLAY) != 0) {
        SetVibration();
        SetSoundData();
    } else {
        // The very first level keeps the scene's vibration default and whatever music runs.
        PlayerPrefs::SetInt(GlobalPrefs::FIRSTPLAY, 1);
    }

    if (PlayerPrefs::GetInt(GlobalPrefs::SettingOpened) == 0) {
        SetActive(settingButtonFake, true);
        SetActive(settingButton, false);
        useFakeSettingbutton = true;
    }

    engine::Time::SetTimeScale(1);
    KestrelAdsHelperClass::ShowBanner();
    // Events carry the level number counted from 1, so index 4 is logged as 5. In a replay or
    // random level this is the drawn level, not the number on the label.
    LogEvent(FirebaseEventTags::LevelStarted + std::to_string(currentLevelNumber + 1));
}

void GameManager::SetLevelData() {
    // The stored level is an index from 0, while the label counts from 1: a stored 4 shows as
    // LEVEL 5.
    currentLevelNumber = PlayerPrefs::GetInt(GlobalPrefs::CurrentLevel);
    std::string label = "LEVEL " + std::to_string(currentLevelNumber + 1);

    if (currentLevelNumber >= kLevelsInGame) {
        // Every level has been played: replay one from the middle of the game.
        fakeLevel = true;
        // The upper bound of Range is exclusive, hence the + 1: this draws 7 to 25. The label is
        // blanked because the drawn index says nothing about how far the player has come.
        currentLevelNumber = engine::Random::Range(kReplayFirstLevel, kReplayLastLevel + 1);
        label.clear();
    }

    // Random mode overrides whatever was chosen above, replays included.
    if (QuasarDataManager::SwitchOn(&ServerGameData::RandomizeGameLevels)) {
        // Going by its use, this key holds 1 while a drawn level is still unfinished. The draw
        // sets it and CompleteLevel sets it back to 0, so leaving or restarting halfway brings the
        // same level again instead of a new draw.
        if (PlayerPrefs::GetInt(GlobalPrefs::RandomLevelCompleted) != 0) {
            currentLevelNumber = PlayerPrefs::GetInt(GlobalPrefs::SelectedRandomLevelNumber);
        } else {
            currentLevelNumber = engine::Random::Range(kRandomFirstLevel, kRandomLastLevel + 1);
            PlayerPrefs::SetInt(GlobalPrefs::RandomLevelCompleted, 1);
            PlayerPrefs::SetInt(GlobalPrefs::SelectedRandomLevelNumber, currentLevelNumber);
        }
        // The label counts the random levels finished, not the drawn index: after three finished
        // levels it reads LEVEL 4, whichever level was drawn.
        randomizeLevelCount = PlayerPrefs::GetInt(GlobalPrefs::RandomLevelCount);
        label = "LEVEL " + std::to_string(randomizeLevelCount + 1);
        usingRandomLevel = true;
        // Only one of the two flags may stay set, since CompleteLevel records a replay and a
        // random level under different keys.
        fakeLevel = false;
    }

    // The negative check must come first, because the cast to size_t would turn -1 into a huge
    // index. A root without a LevelData component counts as unplayable too.
    auto playable = [this](int index) {
        if (index < 0 || index >= static_cast<int>(levelsData.size())) return false;
        engine::GameObject* root = levelsData[static_cast<std::size_t>(index)].get();
        return root && root->GetComponent<LevelData>();
    };
    if (!playable(currentLevelNumber)) {
        // Stored state that the scene cannot play (a damaged store, a scene with fewer
        // levels): play the first level rather than nothing.
        engine::LogError("GameManager: level " + std::to_string(currentLevelNumber) +
                         " has no level root in this scene; playing level 0");
        currentLevelNumber = 0;
        // A replay keeps its blank label and a random level its own count; only the normal order
        // has a label tied to the index.
        if (!fakeLevel && !usingRandomLevel) label = "LEVEL 1";
        // With no playable level at all, currentLevel stays empty. SetCarData allows for that, so
        // a vehicle is still spawned, at the default position.
        if (!playable(0)) {
            SetText(levelText, label);
            return;
        }
    }

    SetText(levelText, label);

    engine::GameObject& root = *levelsData[static_cast<std::size_t>(currentLevelNumber)].get();
    currentLevel = root.GetComponentRef<LevelData>();
    root.SetActive(true);

    // The ground under the chosen level, in the landscape of the stored mode. It sets the
    // markers and the obstacles down on it, so the finish and the vehicle go where it is.
    if (LevelGround* ground = LevelGround::Instance.get())
        ground->LayOut(root, PlayerPrefs::GetString(GlobalPrefs::CurrentMode));

    engine::GameObject* trigger = levelEndTrigger.get();
    engine::Transform* end = currentLevel->endPosition.get();
    if (trigger && end) trigger->transform().SetPositionAndRotation(end->position(), end->rotation());
}

void GameManager::SetCarData() {
    // These defaults stand when there is no level or it has no start marker.
    engine::Vec3 startPosition;
    engine::Quat startRotation;
    if (LevelData* level = currentLevel.get())
        if (engine::Transform* start = level->startPosition.get()) {
            startPosition = start->position();
            startRotation = start->rotation();
        }

    currentCarIndex = PlayerPrefs::GetInt(GlobalPrefs::currentCarIndex);
    auto hasTemplate = [this](int index) {
        return index >= 0 && index < static_cast<int>(carPrefabs.size()) &&
               carPrefabs[static_cast<std::size_t>(index)].alive();
    };
    // Only the member falls back to 0; the stored choice is not overwritten, so a scene that does
    // have the template will use it again.
    if (!hasTemplate(currentCarIndex)) {
        engine::LogError("GameManager: vehicle " + std::to_string(currentCarIndex) +
                         " has no template in this scene; spawning vehicle 0");
        currentCarIndex = 0;
        // No vehicle is spawned here. currentCarScript stays empty, which is why the methods that
        // stop and start the vehicle check it first.
        if (!hasTemplate(0)) return;
    }

    const engine::GameObject& prefab = *carPrefabs[static_cast<std::size_t>(currentCarIndex)].get();
    // Spawned half a unit above the marker so that it settles onto the ground rather than starting
    // inside it: a marker at height 2 gives 2.5.
    engine::GameObject* car = gameObject().engine().Instantiate(
        prefab, startPosition + engine::Vec3{0, kVehicleDropHeight, 0}, startRotation);
    currentCar = car->ref();
    currentCarScript = car->GetComponentRef<vehicle::VehicleController>();
    // A vehicle stuck or on its roof is put back on the level's route.
    if (vehicle::VehicleController* controller = currentCarScript.get())
        if (const LevelGround* ground = LevelGround::Instance.get(); ground && ground->built())
            controller->SetRoute(ground->route().points());

    // Switched on last, once there is a vehicle to look at.
    SetActive(currentCarCamera, true);
}

void GameManager::InstantiateHealthTicks() {
    // The count ends up between 0 and 5: a record asking for 7 gives 5, one asking for -1 gives 0,
    // and no record gives 3.
    int count = kTicksWithoutRecord;
    if (const ServerGameData* record = QuasarDataManager::Record()) count = record->vehicleDamageTickCount;
    if (count < 0) count = 0;
    if (count > kMaxTicks) count = kMaxTicks;
    totalTickCount = count;

    engine::GameObject* prefab = healthTickPrefab.get();
    engine::Transform* parent = healthTickParent.get();
    // Without a template or container no icons are made, yet totalTickCount keeps its value, so
    // damage is still counted.
    for (int i = 0; i < totalTickCount && prefab && parent; ++i) {
        engine::GameObject* tick = gameObject().engine().Instantiate(*prefab, parent);
        // Their arrangement on screen is the container's business.
        tick->transform().SetPositionAndRotation({}, engine::Quat::identity());
        // Both lists refer to the same icons. The first shrinks as ticks are lost; the second
        // keeps them all, so that a revive can show them again.
        helathTicksArray.push_back(tick->ref());
        helathTicksArrayAfterRevive.push_back(tick->ref());
    }
    remainingTick = totalTickCount;
}

// Anything other than a stored 1 means off.
void GameManager::SetVibration() { vibrateOnCollision = PlayerPrefs::GetInt(GlobalPrefs::GameVibrateStatus) == 1; }

void GameManager::SetSoundData() {
    SoundManager* sound = SoundManager::Instance.get();
    if (!sound) return;
    // The track is started even when the sound is switched off; only the volume differs.
    sound->PlayCustomBgMusic(sound->gpAudio);
    if (engine::AudioSource* bg = sound->bgAudioSource.get())
        bg->SetVolume(PlayerPrefs::GetInt(GlobalPrefs::GameSoundStatus) == 1 ? 1.0f : kMutedVolume);
}

// Freezes the vehicle where it stands. Completion, failure, pause and the settings panel all use
// it, and TurnOnCurrentCar is its counterpart.
void GameManager::TurnOffCurrentCar() {
    vehicle::VehicleController* car = currentCarScript.get();
    if (!car) return;
    car->KillEngine();
    // Cleared so that the last throttle value is not still there when the vehicle is started
    // again.
    car->fuelInput = 0;
    car->SetKinematic(true);
}

void GameManager::TurnOnCurrentCar() {
    vehicle::VehicleController* car = currentCarScript.get();
    if (!car) return;
    // Physics gets hold of the body again before the engine starts, since a kinematic body does
    // not respond to forces.
    car->SetKinematic(false);
    car->SetControllerEnabled(true);
    car->StartEngine();
}

// ---- Completion ----

engine::Routine GameManager::CompleteLevel() {
    // The routine is hosted by the finish trigger, not by this object, so the manager may be gone
    // after a wait. Each wait is followed by a check of this reference before any member is
    // touched.
    const engine::Ref<GameManager> self = refAs<GameManager>();
    // From here on RemoveHealthTick ignores damage, so a late hit cannot open the revive offer
    // over the completion.
    runStopped_ = true;
    // Kept because currentLevelNumber is advanced below, while the run must be recorded for the
    // level just driven.
    const int played = currentLevelNumber;

    SetDrivingUiActive(false);
    TurnOffCurrentCar();
    // Logged before the advance, so the number matches the one in the start event.
    LogEvent(FirebaseEventTags::LevelCompleted + std::to_string(currentLevelNumber + 1));

    const bool rewarded = RewardedLevel();
    // Progress is stored before the first wait, so closing the game during the celebration loses
    // nothing. A rewarded play skips this block and gets no giveaway offer either.
    if (!rewarded) {
        currentLevelNumber += 1;
        PlayerPrefs::SetInt(GlobalPrefs::CurrentLevel, currentLevelNumber);
        const int count = PlayerPrefs::GetInt(GlobalPrefs::LevelCount) + 1;
        PlayerPrefs::SetInt(GlobalPrefs::LevelCount, count);
        // A replay is also marked under the running count of completions: with 30 completions
        // stored, finishing replay index 12 marks GlobalLevel_31 here and GlobalLevel_13 below.
        if (fakeLevel) PlayerPrefs::SetInt(GlobalPrefs::SingleLevelID + std::to_string(count), 1);
        if (usingRandomLevel) {
            randomizeLevelCount += 1;
            PlayerPrefs::SetInt(GlobalPrefs::RandomLevelCount, randomizeLevelCount);
            // Releases the drawn level, so the next load in random mode makes a new draw.
            PlayerPrefs::SetInt(GlobalPrefs::RandomLevelCompleted, 0);
        } else {
            PlayerPrefs::SetInt(GlobalPrefs::SingleLevelID + std::to_string(currentLevelNumber), 1);
        }
    }

    PlayMusic(&SoundManager::levelCompleteAudio);
    PlayLevelCompleteParticles();
    if (!rewarded) SelectGiveAwayCar();
    // The run's time, stars and coins, and its best and ghost where it beat the best.
    if (LevelRun* run = LevelRun::Instance.get()) run->Complete(played);

    co_await engine::WaitForSeconds(levelCompleteTime);
    if (!self.alive()) co_return;

    placement::PanelAd(&ServerGameData::ShowGPLevelCompleteAd, &ServerGameData::ShowMrectBannerOnComplete);
    // When an ad was asked for, the panel is held back for the ad's loading time as well.
    if (QuasarDataManager::SwitchOn(&ServerGameData::ShowGPLevelCompleteAd)) {
        co_await engine::WaitForSeconds(placement::AdLoadingSeconds());
        if (!self.alive()) co_return;
    }

    // -1 means SelectGiveAwayCar found nothing to offer. Otherwise the offer comes first, and
    // closing it opens the completion panel.
    if (giveAwayCar == -1) {
        SetActive(levelCompletePanel, true);
    } else {
        KestrelAdsHelperClass::HideRectBanner();
        ShowGiveAwayCarPanel();
    }
}

void GameManager::PlayLevelCompleteParticles() {
    for (auto& particle : levelCompleteParticle)
        if (engine::ParticleSystem* p = particle.get()) p->Play();
}

void GameManager::Continue() {
    // Guards against a second tap, which would otherwise start a second ad and a second scene
    // change.
    if (!BeginLeaving()) return;
    KestrelAdsHelperClass::HideRectBanner();
    placement::LeaveAfterInterstitial<&GameManager::NextBtn>(*this, &ServerGameData::LevelComplete_NextAd);
}

// Does not call BeginLeaving itself: Continue has already taken the flag, and a second request
// would be refused.
void GameManager::NextBtn() {
    if (FakeLoading* screen = loading()) screen->ShowRectBanner = true;
    // Reloading the same scene is enough to move on, because Start reads the CurrentLevel that the
    // completion advanced.
    SetLoadingTarget(RewardedLevel() ? kMenuBuildIndex : ActiveSceneIndex());
    LoadingTrue();
}

void GameManager::LevelCompleteRestart() {
    if (!BeginLeaving()) return;
    SetLoadingTarget(ActiveSceneIndex());
    // Undo the advance of the completion, so the reload plays the level just finished.
    if (!RewardedLevel()) currentLevelNumber -= 1;
    // Finishing index 4 stored 5, and this writes 4 back. LevelCount and the level marks are not
    // undone, so the completion itself still counts.
    PlayerPrefs::SetInt(GlobalPrefs::CurrentLevel, currentLevelNumber);
    KestrelAdsHelperClass::HideRectBanner();
    placement::LeaveAfterInterstitial<&GameManager::LoadingTrue>(*this, &ServerGameData::ShowRestartBtnAd);
}

// The last step of every exit. The target scene has to be set before this, as the loading screen
// is activated here.
void GameManager::LoadingTrue() {
    SetActive(loadingScreen, true);
    ButtonSound();
}

void GameManager::OspreyCp() { PlayerNotice::OpenLink(ospreyCpLink); }

void GameManager::WrenCp() { PlayerNotice::OpenLink(wrenCpLink); }

// ---- Damage, failure and revive ----

void GameManager::RemoveHealthTick() {
    // Hits during completion, the revive offer or failure cost nothing.
    if (runStopped_) return;
    remainingTick -= 1;
    const int r = remainingTick;
    // Also covers a run that began with 0 ticks: the first hit gives -1 and leads to the offer,
    // just as it would with one tick. A revived run that loses all its ticks is offered a revive
    // again.
    if (r < 1) {
        // The last tick goes with the HUD, which the offer hides.
        StartCoroutine(LevelRevive());
        return;
    }
    // The remaining count is also the index of the icon to hide: with three ticks, the first hit
    // leaves 2 and hides element 2, the last one shown.
    const auto index = static_cast<std::size_t>(r);
    if (isRevived) {
        if (index < helathTicksArrayAfterRevive.size()) SetActive(helathTicksArrayAfterRevive[index], false);
    } else if (index < helathTicksArray.size()) {
        SetActive(helathTicksArray[index], false);
        // Erasing is fine on this list because the icons stay reachable through the other one,
        // which is never shortened.
        helathTicksArray.erase(helathTicksArray.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

engine::Routine GameManager::LevelRevive() {
    const engine::Ref<GameManager> self = refAs<GameManager>();
    // Set before the wait, so further hits cannot start this routine a second time.
    runStopped_ = true;

    SetDrivingUiActive(false);
    TurnOffCurrentCar();
    PlayMusic(&SoundManager::levelFailedAudio);

    co_await engine::WaitForSeconds(levelFailedTime);
    if (!self.alive()) co_return;

    // The failure is not logged yet, since the player may still be revived; LevelFailed does that.
    SetActive(levelRevivePanel, true);
    placement::PanelAd(&ServerGameData::ShowGPLevelFailAd, &ServerGameData::ShowMrectBannerOnFail);
}

engine::Routine GameManager::LevelFailed() {
    const engine::Ref<GameManager> self = refAs<GameManager>();
    runStopped_ = true;
    // Set before the wait, during which the revive panel is still on screen. It makes both of its
    // buttons dead and turns away a reward that arrives late.
    failing_ = true;

    SetDrivingUiActive(false);
    TurnOffCurrentCar();
    PlayMusic(&SoundManager::levelFailedAudio);

    co_await engine::WaitForSeconds(levelFailedTime);
    if (!self.alive()) co_return;

    SetActive(levelFailPanel, true);
    SetActive(levelRevivePanel, false);
    LogEvent(FirebaseEventTags::LevelFailed + std::to_string(currentLevelNumber + 1));
    placement::PanelAd(&ServerGameData::LevelReviveNoBtnAd, &ServerGameData::ShowMrectBannerOnFail);
}

void GameManager::ReviveYesBtn() {
    if (failing_) return;  // declined already: the revive panel only waits for the fail panel
    // With no ad ready the tap does nothing and the panel stays, leaving the player free to
    // decline. Revive runs only from the reward, not from the tap.
    if (KestrelAdsHelperClass::isRewardedAvailable())
        KestrelAdsHelperClass::ShowRewardedVideo(RewardAction(*this, [this] { Revive(); }));
}

void GameManager::ReviveNobtn() {
    if (failing_) return;  // a second tap would fail the level (and place its ad) twice
    StartCoroutine(LevelFailed());
}

void GameManager::Revive() {
    // The reward comes some time after the tap, and the player may have declined in between.
    if (failing_) {
        engine::LogInfo("Revive: the level has already failed; the reward revives nothing");
        return;
    }
    // Damage counts again from here, and the finish trigger accepts the vehicle again.
    runStopped_ = false;
    isRevived = true;
    SetDrivingUiActive(true);
    // Not moved: the vehicle drives on from where it stopped.
    TurnOnCurrentCar();
    InstantiateHealthTicksAfterRevive();
    SetActive(levelRevivePanel, false);
    KestrelAdsHelperClass::HideRectBanner();
    KestrelAdsHelperClass::ShowBanner();
}

void GameManager::InstantiateHealthTicksAfterRevive() {
    // Limited by the list as well, which is shorter than the count when no icons could be made.
    for (int i = 0; i < totalTickCount && i < static_cast<int>(helathTicksArrayAfterRevive.size()); ++i)
        SetActive(helathTicksArrayAfterRevive[static_cast<std::size_t>(i)], true);
    remainingTick = totalTickCount;
}

// ---- Pause, settings and leaving ----

void GameManager::OpenPausePanel() {
    // A second call would stop the music and place the ad again. Pausing leaves the time scale and
    // runStopped_ alone; it is the vehicle that is stopped.
    if (leaving_ || paused_) return;
    paused_ = true;
    TurnOffCurrentCar();
    SetActive(levelPausePanel, true);
    SetDrivingUiActive(false);
    if (SoundManager::Instance.get()) {
        StopMusic();
        ButtonSound();
    }
    placement::PanelAd(&ServerGameData::ShowGPPauseAd, &ServerGameData::ShowMrectBannerOnPause);
    LogEvent(FirebaseEventTags::GamePaused);
}

void GameManager::ClosePausePanel() {
    // Without the paused_ check, a stray call would start a vehicle that completion or failure had
    // stopped.
    if (leaving_ || !paused_) return;
    paused_ = false;
    TurnOnCurrentCar();
    KestrelAdsHelperClass::HideRectBanner();
    KestrelAdsHelperClass::ShowBanner();
    SetActive(levelPausePanel, false);
    SetDrivingUiActive(true);
    if (SoundManager::Instance.get()) {
        // The level track starts again from its beginning; the volume stays as it is.
        PlayMusic(&SoundManager::gpAudio);
        ButtonSound();
    }
}

void GameManager::Restart() {
    if (!BeginLeaving()) return;
    // No progress is written, so the reload picks from the same stored state; past the last level,
    // that means a new draw.
    SetLoadingTarget(ActiveSceneIndex());
    KestrelAdsHelperClass::HideRectBanner();
    placement::LeaveAfterInterstitial<&GameManager::LoadingTrue>(*this, &ServerGameData::ShowRestartBtnAd);
}

void GameManager::Home() {
    if (!BeginLeaving()) return;
    // Cleared so that the next level started from the menu counts as normal progress.
    PlayerPrefs::SetInt("RewardedLevel", 0);
    // Relative to the running scene: a level scene at build index 2 leads to 1.
    SetLoadingTarget(ActiveSceneIndex() - kMenuSceneOffset);
    KestrelAdsHelperClass::HideRectBanner();
    placement::LeaveAfterInterstitial<&GameManager::LoadingTrue>(*this, &ServerGameData::ShowHomeBtnAd);
}

void GameManager::OpenSettingPanel() {
    // Unlike a pause, this leaves the music, the driving controls and the HUD as they are; only
    // the vehicle stops.
    if (leaving_ || settingsOpen_) return;
    settingsOpen_ = true;
    SetActive(settingPanel, true);
    TurnOffCurrentCar();
    if (useFakeSettingbutton) {
        SetActive(settingButtonFake, false);
        SetActive(settingButton, true);
    }
    LogEvent(FirebaseEventTags::SettingPanelOpened);
    PlayerPrefs::SetInt(GlobalPrefs::SettingOpened, 1);
}

void GameManager::CloseSettingPanel() {
    // Only an open panel can be closed, so this cannot start the vehicle at other times.
    if (leaving_ || !settingsOpen_) return;
    settingsOpen_ = false;
    SetActive(settingPanel, false);
    TurnOnCurrentCar();
    LogEvent(FirebaseEventTags::SettingPanelClosed);
}

// ---- Giveaway offer ----

void GameManager::SelectGiveAwayCar() {
    // Vehicle 0 is every player's from the start (its key is never written), so it is
    // never offered.
    auto owned = [](int index) {
        return index == 0 || PlayerPrefs::GetInt(GlobalPrefs::JeepCarID + std::to_string(index)) != 0;
    };
    // The last vehicle is never offered; a few tries with repeats may all hit owned ones.
    const int n = static_cast<int>(carPrefabs.size());
    for (int attempt = 0; attempt < n; ++attempt) {
        // The exclusive upper bound is n - 1, so five vehicles give 0 to 3. If all n draws hit
        // owned vehicles, giveAwayCar is left unchanged and there is no offer.
        const int r = engine::Random::Range(0, n - 1);
        if (!owned(r)) {
            giveAwayCar = r;
            return;
        }
    }
}

void GameManager::ShowGiveAwayCarPanel() {
    // Lets CloseGiveAwayCarPanel run once for each opening.
    offerOpen_ = true;
    SetActive(giveAwayCarPanel, true);
    SetActive(giveAwayParent, true);

    engine::GameObject* holder = giveAwayParent.get();
    engine::GameObject* prefab = giveAwayCar >= 0 && giveAwayCar < static_cast<int>(carPrefabs.size())
                                     ? carPrefabs[static_cast<std::size_t>(giveAwayCar)].get()
                                     : nullptr;
    // The model is only decoration: without a holder or template the offer still opens.
    if (holder && prefab) {
        engine::GameObject* shown = gameObject().engine().Instantiate(*prefab, &holder->transform());
        giveAwayCarObj = shown->ref();
        // On display only: it must stand still.
        if (auto* body = shown->GetComponent<engine::Rigidbody>()) body->isKinematic = true;
    }

    // Without a record, totalAds keeps the value it already had.
    if (const ServerGameData* record = QuasarDataManager::Record()) totalAds = record->AdsToUnlockGiveAwayCar;
    StopMusic();
    watchedAds = PlayerPrefs::GetInt(GlobalPrefs::JeepCarWatchedAds);

    if (totalAds != 0) {
        SetActive(watchGiveAwayAdButtun, true);
        SetText(giveAwayCarWatchedAdsText, std::to_string(watchedAds));
        SetText(totalGiveAwayCarAdsText, std::to_string(totalAds));
        SetText(giveAwayPanelDescripText, "");
    } else {
        // A price of zero ads gives the vehicle at once and goes straight on to the completion
        // panel.
        UnlockGiveAwayCar();
        CloseGiveAwayCarPanel();
    }
    LogEvent(FirebaseEventTags::CarGiveAwayPanelOpened);
}

void GameManager::WatchAdToGiveAwayUnlock() {
    if (watchedAds >= totalAds) {
        UnlockGiveAwayCar();
        return;
    }
    // The tap itself counts nothing; the counter moves only when the reward arrives.
    KestrelAdsHelperClass::ShowRewardedVideo(RewardAction(*this, [this] { AddGiveAwayReward(); }));
    LogEvent(FirebaseEventTags::CarGiveAwayAdButtonClicked);
}

void GameManager::AddGiveAwayReward() {
    watchedAds += 1;
    SetText(giveAwayCarWatchedAdsText, std::to_string(watchedAds));
    // Tested for equality so that the unlock runs just once: with three ads needed, the third
    // reward triggers it and a further one would not.
    if (watchedAds == totalAds) UnlockGiveAwayCar();
}

void GameManager::UnlockGiveAwayCar() {
    if (giveAwayCar < 0) return;  // no offer is open
    PlayerPrefs::SetInt(GlobalPrefs::JeepCarID + std::to_string(giveAwayCar), 1);
    // The new vehicle is also selected, so the next level spawns it.
    PlayerPrefs::SetInt(GlobalPrefs::currentCarIndex, giveAwayCar);
    SetText(giveAwayPanelHeadingText, "CONGRATULATIONS!!");
    SetText(giveAwayPanelDescripText, "NEW VEHICLE UNLOCKED");
    SetActive(watchGiveAwayAdButtun, false);
    if (SoundManager* sound = SoundManager::Instance.get()) sound->PlayCustomClip(sound->carUnlockAudio);
    // If the display model was not made or is gone, the event is logged without a vehicle name.
    const engine::GameObject* shown = giveAwayCarObj.get();
    LogEvent((shown ? shown->name() : std::string()) + FirebaseEventTags::CarGiveAwayUnlocked);
}

void GameManager::CloseGiveAwayCarPanel() {
    if (!offerOpen_) return;
    offerOpen_ = false;
    SetActive(giveAwayCarPanel, false);
    SetActive(giveAwayParent, false);
    ButtonSound();
    // The panel that CompleteLevel held back in favour of the offer.
    SetActive(levelCompletePanel, true);
    // CompleteLevel hid this banner before the offer, so it is brought back here if the switch
    // allows it.
    if (QuasarDataManager::SwitchOn(&ServerGameData::ShowMrectBannerOnComplete)) placement::ShowRect();
    PlayerPrefs::SetInt(GlobalPrefs::JeepCarWatchedAds, 0);
    LogEvent(FirebaseEventTags::CarGiveAwayPanelClosed);
}

// ---- Helpers ----

FakeLoading* GameManager::loading() const {
    // Null when there is no screen or it lacks the component; both callers check for that.
    engine::GameObject* screen = loadingScreen.get();
    return screen ? screen->GetComponent<FakeLoading>() : nullptr;
}

void GameManager::SetLoadingTarget(int buildIndex) {
    if (FakeLoading* screen = loading()) screen->sceneIndex = buildIndex;
}

// The first exit wins. Nothing here clears the flag again: the scene load that follows replaces
// this object.
bool GameManager::BeginLeaving() {
    if (leaving_) return false;
    leaving_ = true;
    return true;
}

// Controls and HUD are switched together, so neither is left on screen without the other.
void GameManager::SetDrivingUiActive(bool value) {
    SetActive(currentCarControls, value);
    SetActive(hudCanvas, value);
}

void GameManager::Describe(engine::FieldTable<GameManager>& t) {
    // Ties names in the scene data to members, so these strings must match that data exactly.
    // Values worked out during play, such as currentLevelNumber and watchedAds, are not listed.
    t.Field("carPrefabs", &GameManager::carPrefabs)
        .Field("currentCarCamera", &GameManager::currentCarCamera)
        .Field("levelsData", &GameManager::levelsData)
        .Field("levelEndTrigger", &GameManager::levelEndTrigger)
        .Field("levelCompleteTime", &GameManager::levelCompleteTime)
        .Field("levelFailedTime", &GameManager::levelFailedTime)
        .Field("levelCompleteParticle", &GameManager::levelCompleteParticle)
        .Field("hudCanvas", &GameManager::hudCanvas)
        .Field("levelText", &GameManager::levelText)
        .Field("healthTickPrefab", &GameManager::healthTickPrefab)
        .Field("healthTickParent", &GameManager::healthTickParent)
        .Field("currentCarControls", &GameManager::currentCarControls)
        .Field("settingPanel", &GameManager::settingPanel)
        .Field("settingButton", &GameManager::settingButton)
        .Field("settingButtonFake", &GameManager::settingButtonFake)
        .Field("levelCompletePanel", &GameManager::levelCompletePanel)
        .Field("levelFailPanel", &GameManager::levelFailPanel)
        .Field("levelRevivePanel", &GameManager::levelRevivePanel)
        .Field("levelPausePanel", &GameManager::levelPausePanel)
        .Field("giveAwayCarPanel", &GameManager::giveAwayCarPanel)
        .Field("giveAwayParent", &GameManager::giveAwayParent)
        .Field("watchGiveAwayAdButtun", &GameManager::watchGiveAwayAdButtun)
        .Field("giveAwayPanelHeadingText", &GameManager::giveAwayPanelHeadingText)
        .Field("giveAwayPanelDescripText", &GameManager::giveAwayPanelDescripText)
        .Field("giveAwayCarWatchedAdsText", &GameManager::giveAwayCarWatchedAdsText)
        .Field("totalGiveAwayCarAdsText", &GameManager::totalGiveAwayCarAdsText)
        .Field("loadingScreen", &GameManager::loadingScreen)
        .Field("vibrateOnCollision", &GameManager::vibrateOnCollision)
        .Field("ospreyCpLink", &GameManager::ospreyCpLink)
        .Field("wrenCpLink", &GameManager::wrenCpLink);
}
