#pragma once
// The menu scene's controller: four windows, the exit panel, the loading screen, links and
// the coin balance. Window changes go through loading-screen overlay runs and six
// process-wide pending-window flags.
#include <string>

#include "engine/FieldTable.h"
#include "engine/Object.h"

class MainMenuManager : public engine::Component {
    DUSTLINE_COMPONENT(MainMenuManager)
public:
    engine::Ref<engine::GameObject> mainMenuWindow;
    engine::Ref<engine::GameObject> levelSelectionWindow;
    engine::Ref<engine::GameObject> modeSelectionWindow;
    engine::Ref<engine::GameObject> carSelectionWindow;
    engine::Ref<engine::GameObject> exitPanel;
    engine::Ref<engine::GameObject> loadingScreen;
    std::string rateUsLink;
    std::string moreGamesLink;
    std::string privacyPolicyLimk;
    int playerCoins = 0;

    static inline bool VehicleSelectionCall = false;
    static inline bool ModeSelectionCall = false;
    static inline bool LevelSelectionCall = false;
    static inline bool LevelSelectionBackBtnCall = false;
    static inline bool ModeSelectionBackBtnCall = false;
    static inline bool VehicleSelectionBackBtnCall = false;
    static inline engine::Ref<MainMenuManager> Instance;

    MainMenuManager();
    // The operations that buttons, delayed calls and scripts reach by name, in one table.
    static constexpr auto Operations();
    void Awake() override;
    void Start() override;
    void Update() override;

    void MainMenuScreenOpen();
    void CarSelectionScreenOpen();
    void ModeSelectionScreenOpen();
    void LevelSelectionScreenOpen();
    void MainMenuState(bool state);
    void CarSelectionState(bool state);
    void ModeSelectionState(bool state);
    void LevelSelectionState(bool state);
    void SwitchToCarSelectionFromMainMenu();
    void SwitchToModeSelectionFromCarSelection();
    void SelectMode(const std::string& modeName);
    void SwitchToLevelSelectionFromModeSelection();
    void BackToMainMenuFromCarSelection();
    void BackToCarSelectionFromModeSelection();
    void BackToModeSelectionFromLevelSelection();
    void BackToMainMenuFromLevelSelection();
    void PlayLevel(int levelNo);
    void PlayLevelByReward(int levelNo);
    void LoadingPanelShowing();
    void OpenExitPanel();
    void CloseExitPanel();
    void ExitGame();
    void RateUs();
    void MoreGames();
    void PrivacyPolicy();
    void UpdatePlayerCoins();

    // Run by the loading screen's last step: opens the window of the first pending flag.
    void ResolvePendingWindow();

    // The process ends: the flags start over.
    static void ResetStatics();

    static void Describe(engine::FieldTable<MainMenuManager>& t);

private:
    void LoadingScreenOn();
    // The first press of a window change or a level start: true once, then false until the
    // loading screen has opened the pending window (a second press would set a second
    // pending flag, which a later overlay run would then open, and place a second ad).
    bool BeginWindowChange();

    bool windowChanging_ = false;
    bool exitOpen_ = false;
};
