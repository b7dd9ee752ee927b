/*
 * Moves the player between the menu windows and on into a level. A guarded button stores its
 * choice or sets one of the static pending flags, then brings up the loading screen, on the
 * forward steps through an interstitial placement first. ResolvePendingWindow later turns the
 * pending flag into an open window. windowChanging_ is held from the press until then, so further
 * guarded presses are dropped. The chosen mode and level travel to the level scene through
 * PlayerPrefs, while the coin balance is shared with the showroom through Instance.
 */
#include "game/Scripts/Managers/MainMenuManager.h"

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "game/AdsWrapper/KestrelAdsHelperClass.h"
#include "game/Loading/FakeLoading.h"
#include "game/OnlineServices/FirebaseEventTags.h"
#include "game/Scripts/Feedback.h"
#include "game/Scripts/GlobalPrefs.h"
#include "game/Scripts/Managers/SoundManager.h"
#include "game/Scripts/Placement.h"
#include "game/Scripts/PlayerNotice.h"

using feedback::ButtonSound;
using feedback::LogEvent;
using placement::SetActive;

// Bindings depend on these strings and not on the C++ names, so a method can be renamed as long as
// its string stays. LoadingScreenOn is private but listed, because PlayLevelByReward starts it as
// a delayed call.
constexpr auto MainMenuManager::Operations() {
    return engine::OperationTable<MainMenuManager>({
        {"MainMenuScreenOpen", &MainMenuManager::MainMenuScreenOpen},
        {"CarSelectionScreenOpen", &MainMenuManager::CarSelectionScreenOpen},
        {"ModeSelectionScreenOpen", &MainMenuManager::ModeSelectionScreenOpen},
        {"LevelSelectionScreenOpen", &MainMenuManager::LevelSelectionScreenOpen},
        {"MainMenuState", &MainMenuManager::MainMenuState},
        {"CarSelectionState", &MainMenuManager::CarSelectionState},
        {"ModeSelectionState", &MainMenuManager::ModeSelectionState},
        {"LevelSelectionState", &MainMenuManager::LevelSelectionState},
        {"SwitchToCarSelectionFromMainMenu", &MainMenuManager::SwitchToCarSelectionFromMainMenu},
        {"SwitchToModeSelectionFromCarSelection", &MainMenuManager::SwitchToModeSelectionFromCarSelection},
        {"SelectMode", &MainMenuManager::SelectMode},
        {"SwitchToLevelSelectionFromModeSelection", &MainMenuManager::SwitchToLevelSelectionFromModeSelection},
        {"BackToMainMenuFromCarSelection", &MainMenuManager::BackToMainMenuFromCarSelection},
        {"BackToCarSelectionFromModeSelection", &MainMenuManager::BackToCarSelectionFromModeSelection},
        {"BackToModeSelectionFromLevelSelection", &MainMenuManager::BackToModeSelectionFromLevelSelection},
        {"BackToMainMenuFromLevelSelection", &MainMenuManager::BackToMainMenuFromLevelSelection},
        {"PlayLevel", &MainMenuManager::PlayLevel},
        {"PlayLevelByReward", &MainMenuManager::PlayLevelByReward},
        {"LoadingPanelShowing", &MainMenuManager::LoadingPanelShowing},
        {"LoadingScreenOn", &MainMenuManager::LoadingScreenOn},
        {"OpenExitPanel", &MainMenuManager::OpenExitPanel},
        {"CloseExitPanel", &MainMenuManager::CloseExitPanel},
        {"ExitGame", &MainMenuManager::ExitGame},
        {"RateUs", &MainMenuManager::RateUs},
        {"MoreGames", &MainMenuManager::MoreGames},
        {"PrivacyPolicy", &MainMenuManager::PrivacyPolicy},
        {"UpdatePlayerCoins", &MainMenuManager::UpdatePlayerCoins},
    });
}

MainMenuManager::MainMenuManager() { RegisterOperations<MainMenuManager>(); }

// Each string is the name its field is registered under, so the spelling privacyPolicyLimk is part
// of that name. exitOpen_ and windowChanging_ are left out: they are run-time state and start
// false with each new controller.
void MainMenuManager::Describe(engine::FieldTable<MainMenuManager>& t) {
    t.Field("mainMenuWindow", &MainMenuManager::mainMenuWindow)
        .Field("levelSelectionWindow", &MainMenuManager::levelSelectionWindow)
        .Field("modeSelectionWindow", &MainMenuManager::modeSelectionWindow)
        .Field("carSelectionWindow", &MainMenuManager::carSelectionWindow)
        .Field("exitPanel", &MainMenuManager::exitPanel)
        .Field("loadingScreen", &MainMenuManager::loadingScreen)
        .Field("rateUsLink", &MainMenuManager::rateUsLink)
        .Field("moreGamesLink", &MainMenuManager::moreGamesLink)
        .Field("privacyPolicyLimk", &MainMenuManager::privacyPolicyLimk)
        .Field("playerCoins", &MainMenuManager::playerCoins);
}

// Static flags outlive the controller that set them. One left set would open its window at the end
// of some later overlay run.
void MainMenuManager::ResetStatics() {
    VehicleSelectionCall = false;
    ModeSelectionCall = false;
    LevelSelectionCall = false;
    LevelSelectionBackBtnCall = false;
    ModeSelectionBackBtnCall = false;
    VehicleSelectionBackBtnCall = false;
    Instance.reset();
}

// Each visit to the menu scene makes a new controller, which replaces the destroyed one of
// the last visit, so the old value is not looked at.
void MainMenuManager::Awake() {
    // Published in Awake because VehicleSelectionManager copies Instance in its Start and needs it
    // to be there by then.
    Instance = refAs<MainMenuManager>();
    UpdatePlayerCoins();
}

void MainMenuManager::Start() {
    if (auto* s = SoundManager::Instance.get()) s->PlayCustomBgMusic(s->mmAudio);
    // The time scale is not tied to this controller, so a level left at another speed or paused
    // must not slow the menu down.
    engine::Time::SetTimeScale(1);
    KestrelAdsHelperClass::ShowBanner();
    if (engine::PlayerPrefs::GetInt("RewardedLevel") == 1) {
        // Back from a level played through a rewarded video: straight to the level list.
        SetActive(mainMenuWindow, false);
        // This opener hides only the mode window, which is why the main menu has to be hidden
        // separately first.
        LevelSelectionScreenOpen();
        // Cleared as soon as it is used, so that the next visit to the menu opens on the main menu
        // again.
        engine::PlayerPrefs::SetInt("RewardedLevel", 0);
    } else {
        // Also serves as the normal opening of the scene: it needs no loading screen, so the main
        // menu is up at once.
        BackToMainMenuFromLevelSelection();
    }
    engine::PlayerPrefs::SetInt(GlobalPrefs::GameSoundStatus, 1);
}

void MainMenuManager::Update() {
    // The Android back button arrives as Escape; it opens the exit panel even when it is
    // already open.
    if (engine::Input::GetKeyDown(engine::Key::Escape)) OpenExitPanel();
}

// Tests and takes the guard in one step. It is given back by ResolvePendingWindow, or by the two
// loading methods when they find no loading screen. A method that takes it must therefore lead to
// one of those, or the menu's guarded buttons stop responding.
bool MainMenuManager::BeginWindowChange() {
    if (windowChanging_) return false;
    windowChanging_ = true;
    return true;
}

// ---- window openers ----

void MainMenuManager::MainMenuScreenOpen() {
    // Within the overlay runs this window is reached only by going back from car selection, so
    // that is the one window to hide.
    SetActive(mainMenuWindow, true);
    SetActive(carSelectionWindow, false);
    LogEvent(FirebaseEventTags::MainMenuOpened);
}

// Reached from both sides, forward from the main menu and back from mode selection, so both
// neighbours are hidden whichever was showing.
void MainMenuManager::CarSelectionScreenOpen() {
    SetActive(mainMenuWindow, false);
    SetActive(modeSelectionWindow, false);
    SetActive(carSelectionWindow, true);
    LogEvent(FirebaseEventTags::CarSelectionOpened);
}

// Reached forward from car selection and back from the level list, so both are hidden here.
void MainMenuManager::ModeSelectionScreenOpen() {
    SetActive(levelSelectionWindow, false);
    SetActive(carSelectionWindow, false);
    SetActive(modeSelectionWindow, true);
    LogEvent(FirebaseEventTags::ModeSelectionOpened);
}

void MainMenuManager::LevelSelectionScreenOpen() {
    SetActive(modeSelectionWindow, false);
    SetActive(levelSelectionWindow, true);
    LogEvent(FirebaseEventTags::LevelSelectionOpened);
}

// These four switch a single window and touch neither the other windows, the pending flags nor the
// event log. The caller has to see to it that the right windows are hidden.
void MainMenuManager::MainMenuState(bool state) { SetActive(mainMenuWindow, state); }
void MainMenuManager::CarSelectionState(bool state) { SetActive(carSelectionWindow, state); }
void MainMenuManager::ModeSelectionState(bool state) { SetActive(modeSelectionWindow, state); }
void MainMenuManager::LevelSelectionState(bool state) { SetActive(levelSelectionWindow, state); }

// ---- window transitions ----

void MainMenuManager::SwitchToCarSelectionFromMainMenu() {
    // The guard comes before everything else: a dropped press makes no sound, sets no flag and
    // places no ad.
    if (!BeginWindowChange()) return;
    ButtonSound();
    // Set before the loading screen can start, because its last step learns the destination from
    // this flag alone.
    VehicleSelectionCall = true;
    // The template argument is the step to run once the ad is dealt with, and the second argument
    // picks the server setting for this button's ad.
    placement::LeaveAfterInterstitial<&MainMenuManager::LoadingPanelShowing>(
        *this, &ServerGameData::ShowMainM_NextBtnAd);
}

void MainMenuManager::SwitchToModeSelectionFromCarSelection() {
    if (!BeginWindowChange()) return;
    ButtonSound();
    ModeSelectionCall = true;
    placement::LeaveAfterInterstitial<&MainMenuManager::LoadingPanelShowing>(
        *this, &ServerGameData::ShowCarSel_NextBtnAd);
}

void MainMenuManager::SelectMode(const std::string& modeName) {
    if (!BeginWindowChange()) return;
    // Stored only after the guard has let the press through, so a second press on another mode
    // during the change cannot replace the first choice.
    engine::PlayerPrefs::SetString(GlobalPrefs::CurrentMode, modeName);
    ButtonSound();
    LevelSelectionCall = true;
    placement::LeaveAfterInterstitial<&MainMenuManager::LoadingPanelShowing>(*this, &ServerGameData::ModeSelectBtnAd);
}

// Only marks the level list as pending. It opens when an overlay run next reaches
// ResolvePendingWindow and no flag earlier in its order is set.
void MainMenuManager::SwitchToLevelSelectionFromModeSelection() { LevelSelectionCall = true; }

// The guarded back buttons place no interstitial: they set their flag and bring up the loading
// screen directly.
void MainMenuManager::BackToMainMenuFromCarSelection() {
    if (!BeginWindowChange()) return;
    ButtonSound();
    VehicleSelectionBackBtnCall = true;
    LoadingPanelShowing();
}

void MainMenuManager::BackToCarSelectionFromModeSelection() {
    if (!BeginWindowChange()) return;
    ModeSelectionBackBtnCall = true;
    ButtonSound();
    LoadingPanelShowing();
}

void MainMenuManager::BackToModeSelectionFromLevelSelection() {
    if (!BeginWindowChange()) return;
    ButtonSound();
    // Back flags are named after the window being left, not the one to open: this one leads to
    // mode selection.
    LevelSelectionBackBtnCall = true;
    LoadingPanelShowing();
}

// Switches the windows on the spot, with no guard, pending flag or loading screen, unlike the
// other back steps.
void MainMenuManager::BackToMainMenuFromLevelSelection() {
    SetActive(mainMenuWindow, true);
    SetActive(levelSelectionWindow, false);
    LogEvent(FirebaseEventTags::MainMenuOpened);
    ButtonSound();
}

// ---- the loading screen ----

void MainMenuManager::LoadingPanelShowing() {
    auto* screen = loadingScreen.get();
    auto* loading = screen ? screen->GetComponent<FakeLoading>() : nullptr;
    // No loading screen means no last step that would call ResolvePendingWindow. The guard is
    // released here instead, otherwise one failed change would block every later one.
    if (!loading) {
        engine::LogError("MainMenuManager: the loading screen is missing; the window does not change");
        windowChanging_ = false;
        return;
    }
    // This setting marks the run as an overlay within the menu. Both settings are written before
    // the screen is activated, so they are in place when it starts.
    loading->JustShowLoadingPanel = true;
    loading->ShowRectBanner = true;
    screen->SetActive(true);
}

// The level-start counterpart of LoadingPanelShowing: it does not set JustShowLoadingPanel. When
// the screen does come on, the guard stays taken, so no window change can be started while the
// level loads.
void MainMenuManager::LoadingScreenOn() {
    auto* screen = loadingScreen.get();
    auto* loading = screen ? screen->GetComponent<FakeLoading>() : nullptr;
    if (!loading) {
        engine::LogError("MainMenuManager: the loading screen is missing; the level does not start");
        windowChanging_ = false;
        return;
    }
    loading->ShowRectBanner = true;
    screen->SetActive(true);
}

void MainMenuManager::ResolvePendingWindow() {
    // Released before the window opens, and also when no flag is set, so the buttons work again
    // after any overlay run.
    windowChanging_ = false;
    // Fixed order: the first flag that is set wins, and only that one is cleared.
    if (VehicleSelectionCall) {
        // With ModeSelectionCall set as well, this run opens car selection and the next run opens
        // mode selection.
        VehicleSelectionCall = false;
        CarSelectionScreenOpen();
    } else if (ModeSelectionCall) {
        ModeSelectionCall = false;
        ModeSelectionScreenOpen();
    } else if (LevelSelectionCall) {
        LevelSelectionCall = false;
        LevelSelectionScreenOpen();
    } else if (VehicleSelectionBackBtnCall) {
        VehicleSelectionBackBtnCall = false;
        MainMenuScreenOpen();
    } else if (ModeSelectionBackBtnCall) {
        ModeSelectionBackBtnCall = false;
        CarSelectionScreenOpen();
    } else if (LevelSelectionBackBtnCall) {
        LevelSelectionBackBtnCall = false;
        ModeSelectionScreenOpen();
    }
}

// ---- starting a level ----

void MainMenuManager::PlayLevel(int levelNo) {
    if (!BeginWindowChange()) return;
    // Written before the loading screen comes on, so that the level scene finds the choice. The
    // number is stored as passed, without a range check.
    engine::PlayerPrefs::SetInt(GlobalPrefs::CurrentLevel, levelNo);
    ButtonSound();
    // No pending flag is set here, so the follow-up is LoadingScreenOn and not the overlay that
    // ends in a window.
    placement::LeaveAfterInterstitial<&MainMenuManager::LoadingScreenOn>(*this, &ServerGameData::MMLevelPlayAd);
}

void MainMenuManager::PlayLevelByReward(int levelNo) {
    if (!BeginWindowChange()) return;
    engine::PlayerPrefs::SetInt(GlobalPrefs::CurrentLevel, levelNo);
    ButtonSound();
    // The player has just watched a video: no interstitial on this path.
    Invoke<&MainMenuManager::LoadingScreenOn>(0.1);
}

// ---- exit panel and links ----

void MainMenuManager::OpenExitPanel() {
    // Not tested first, so each Escape press runs the whole method again, including the ad call.
    // The flag only serves CloseExitPanel.
    exitOpen_ = true;
    SetActive(exitPanel, true);
    ButtonSound();
    placement::PanelAd(&ServerGameData::ShowMMExitAd, &ServerGameData::ShowMrectBannerOnExit);
}

void MainMenuManager::CloseExitPanel() {
    // Without this check a stray second press would click again and hide a rectangular banner that
    // another placement may have put up since.
    if (!exitOpen_) return;
    exitOpen_ = false;
    SetActive(exitPanel, false);
    ButtonSound();
    // The banner hidden for the MREC stays hidden until the next placement shows it.
    KestrelAdsHelperClass::HideRectBanner();
}

void MainMenuManager::ExitGame() { engine::Application::Quit(); }

void MainMenuManager::RateUs() {
    PlayerNotice::OpenLink(rateUsLink);
    ButtonSound();
}

void MainMenuManager::MoreGames() {
    PlayerNotice::OpenLink(moreGamesLink);
    ButtonSound();
}

void MainMenuManager::PrivacyPolicy() {
    PlayerNotice::OpenLink(privacyPolicyLimk);
    ButtonSound();
}

// The balance left by the last coin unlock, when there was one; otherwise the authored one.
void MainMenuManager::UpdatePlayerCoins() {
    // Asking for the key tells a stored balance of 0 from no balance at all: a player who spent
    // everything keeps 0 and does not get the authored amount back.
    if (engine::PlayerPrefs::HasKey(GlobalPrefs::PlayerCoins))
        playerCoins = engine::PlayerPrefs::GetInt(GlobalPrefs::PlayerCoins);
}
