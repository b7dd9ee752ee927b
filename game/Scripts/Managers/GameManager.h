#pragma once
// The level scene's controller: picks the level and spawns the vehicle before the first
// frame, counts damage and offers revives, completes the level and stores the progress,
// serves the pause, settings and exit buttons and the giveaway-vehicle offer.
#include <string>
#include <vector>

#include "engine/Coroutine.h"
#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Physics.h"
#include "engine/Ui.h"
#include "vehicle/VehicleController.h"

class FakeLoading;
class LevelData;

class GameManager : public engine::Component {
    DUSTLINE_COMPONENT(GameManager)
public:
    // Vehicles, indexed like "currentCarIndex".
    std::vector<engine::Ref<engine::GameObject>> carPrefabs;
    int currentCarIndex = 0;
    engine::Ref<engine::GameObject> currentCar;
    engine::Ref<engine::GameObject> currentCarCamera;
    engine::Ref<vehicle::VehicleController> currentCarScript;
    // Level roots in level order.
    std::vector<engine::Ref<engine::GameObject>> levelsData;
    engine::Ref<LevelData> currentLevel;
    int currentLevelNumber = 0;
    engine::Ref<engine::GameObject> levelEndTrigger;
    float levelCompleteTime = 5;
    float levelFailedTime = 5;
    std::vector<engine::Ref<engine::ParticleSystem>> levelCompleteParticle;
    engine::Ref<engine::GameObject> hudCanvas;
    engine::Ref<engine::Text> levelText;
    engine::Ref<engine::GameObject> healthTickPrefab;
    engine::Ref<engine::Transform> healthTickParent;
    // Ticks still shown before any revive; loses entries as ticks are removed.
    std::vector<engine::Ref<engine::GameObject>> helathTicksArray;
    // All ticks, used after a revive.
    std::vector<engine::Ref<engine::GameObject>> helathTicksArrayAfterRevive;
    int totalTickCount = 0;
    bool isRevived = false;
    int remainingTick = 0;
    engine::Ref<engine::GameObject> currentCarControls;
    engine::Ref<engine::GameObject> settingPanel;
    engine::Ref<engine::GameObject> settingButton;
    engine::Ref<engine::GameObject> settingButtonFake;
    bool useFakeSettingbutton = false;
    engine::Ref<engine::GameObject> levelCompletePanel;
    engine::Ref<engine::GameObject> levelFailPanel;
    engine::Ref<engine::GameObject> levelRevivePanel;
    engine::Ref<engine::GameObject> levelPausePanel;
    engine::Ref<engine::GameObject> giveAwayCarPanel;
    engine::Ref<engine::GameObject> giveAwayParent;
    engine::Ref<engine::GameObject> watchGiveAwayAdButtun;
    engine::Ref<engine::Text> giveAwayPanelHeadingText;
    engine::Ref<engine::Text> giveAwayPanelDescripText;
    engine::Ref<engine::Text> giveAwayCarWatchedAdsText;
    engine::Ref<engine::Text> totalGiveAwayCarAdsText;
    engine::Ref<engine::GameObject> giveAwayCarObj;
    int giveAwayCar = -1;
    engine::Ref<engine::GameObject> loadingScreen;
    bool fakeLevel = false;
    static inline engine::Ref<GameManager> Instance;
    bool vibrateOnCollision = true;
    int randomizeLevelCount = 0;
    bool usingRandomLevel = false;
    int totalAds = 2;
    int watchedAds = 0;
    // Store listings of two of our other games, opened by the cross-promotion buttons.
    std::string ospreyCpLink;
    std::string wrenCpLink;

    GameManager();
    // The operations that buttons, delayed calls and scripts reach by name, in one table.
    static constexpr auto Operations();
    void Awake() override;
    void Start() override;  // the set-up, before the scene's first frame

    // Set-up.
    void SetLevelData();
    void SetCarData();
    void TurnOffCurrentCar();
    void TurnOnCurrentCar();

    // Completion.
    engine::Routine CompleteLevel();
    void PlayLevelCompleteParticles();
    void Continue();
    void LevelCompleteRestart();
    void OspreyCp();
    void WrenCp();

    // Damage, failure and revive.
    void RemoveHealthTick();
    engine::Routine LevelRevive();
    engine::Routine LevelFailed();
    void ReviveYesBtn();
    void ReviveNobtn();

    // Pause, settings and leaving.
    void OpenPausePanel();
    void ClosePausePanel();
    void Restart();
    void Home();
    void OpenSettingPanel();
    void CloseSettingPanel();

    // Giveaway offer.
    void WatchAdToGiveAwayUnlock();
    void CloseGiveAwayCarPanel();

    // A revive offer, the failure or the completion is under way: the vehicle stands and
    // neither an obstacle nor the finish counts.
    bool IsRunStopped() const { return runStopped_; }
    // The player is driving: no panel is up, no revive offer or completion is under way and
    // the scene is not being left (the run's clock runs only then).
    bool IsDriving() const { return !runStopped_ && !paused_ && !settingsOpen_ && !leaving_; }

    static void Describe(engine::FieldTable<GameManager>& t);

private:
    void InstantiateHealthTicks();
    void SetVibration();
    void SetSoundData();
    void NextBtn();
    void LoadingTrue();
    void Revive();
    void InstantiateHealthTicksAfterRevive();
    void SelectGiveAwayCar();
    void ShowGiveAwayCarPanel();
    void AddGiveAwayReward();
    void UnlockGiveAwayCar();

    FakeLoading* loading() const;
    // Sets the scene the loading screen will load; the screen itself comes on later.
    void SetLoadingTarget(int buildIndex);
    void SetDrivingUiActive(bool value);

    // Once a revive offer, the failure or the completion is under way the vehicle is frozen
    // and obstacle contacts no longer count (a second offer would place its ad twice).
    bool runStopped_ = false;
    // The player declined the revive: a reward that still arrives revives nothing.
    bool failing_ = false;
    // A button that leaves the scene has been pressed: the loading screen is on its way and
    // no other button of the level does anything (a second restart would undo the
    // completion's advance twice).
    bool leaving_ = false;
    // Which panel is up, so that a second press of its open or close button does nothing.
    bool paused_ = false;
    bool settingsOpen_ = false;
    bool offerOpen_ = false;
    // The first press of a button that leaves the scene: true once, false ever after.
    bool BeginLeaving();
};
