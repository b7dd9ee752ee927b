// The menu controller on a small fixture scene with the real loading screen and the real
// singletons over the simulated back ends: its start, the interstitial gate of each forward
// step, the pending-window resolution, the exit panel and the back key. Then the authored
// first and menu scenes: they load, and every button names an operation of its target.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MenuTestKit.h"
#include "engine/Engine.h"
#include "engine/PlayerPrefs.h"
#include "engine/Ui.h"
#include "game/AdsWrapper/AdsManagerWrapper.h"
#include "game/Loading/FakeLoading.h"
#include "game/Scripts/Managers/MainMenuManager.h"
#include "game/Scripts/Managers/VehicleSelectionManager.h"
#include "game/Scripts/UnlockLevel.h"
#include "game/UnlockMode.h"

namespace {

using engine::PlayerPrefs;
using menutest::Cast;
using menutest::kFrame;
using menutest::kSlack;  // a delayed call or a wait ends on the first frame at or after its time
using menutest::Options;

// Drives the menu controller through simulated time and checks what it recorded: which objects
// were activated and when, which analytics events and button sounds came, and which ads were asked
// for. A forward step usually runs press, optional interstitial, loading overlay, then window,
// with static flags on the controller remembering which window the overlay should open at its end.
// Tests therefore start the process, open the menu as scene 1, clear the records, press, and run
// frames until the overlay is gone. The last fixture loads the authored scenes instead and checks
// their wiring and content. Activation of this panel marks the start of an interstitial.
constexpr const char* kAdPanel = "AdsManager/AdLoadingPanel";

class MenuFlow : public menutest::MenuHarness {
protected:
    // The process is up (ads loaded, analytics on); the menu scene is loaded and has run
    // its first frame.
    void StartMenu(Options options = {}) {
        // The fixture must be in place before the process starts, because the scene list is used
        // from then on.
        scenes_[1] = menutest::ReadFixture("menu_flow.json");
        StartProcess(options);
        Open(1);
        Frames(1);
    }
    MainMenuManager& Menu() { return Get<MainMenuManager>("Menu"); }
    // Runs until the overlay run that is under way has hidden the loading screen again.
    bool RunOverlayToEnd() {
        // The condition also holds before the overlay has appeared, so callers first make sure
        // that a run has started.
        return RunUntil([this] { return !At("Loading").activeSelf(); });
    }
    // The window events only (the loading screen logs its own).
    std::vector<std::string> WindowEvents() const {
        std::vector<std::string> out;
        for (auto& name : Events())
            if (name == "MM_ST" || name == "CS_ST" || name == "MS_ST" || name == "LS_ST") out.push_back(name);
        return out;
    }
    // True while a window still waits for an overlay run. These flags are static, so they belong
    // to the process and not to one menu object.
    static bool AnyFlag() {
        return MainMenuManager::VehicleSelectionCall || MainMenuManager::ModeSelectionCall ||
               MainMenuManager::LevelSelectionCall || MainMenuManager::LevelSelectionBackBtnCall ||
               MainMenuManager::ModeSelectionBackBtnCall || MainMenuManager::VehicleSelectionBackBtnCall;
    }
};

// ---- Start ----

struct StartCase {
    const char* name;
    // Written to the prefs before the menu loads; nonzero makes the menu open on the level window.
    int rewardedLevel;
    const char* opened;
    const char* closed;
    const char* event;
    int buttonSounds;
};

class MenuStart : public MenuFlow, public ::testing::WithParamInterface<StartCase> {};

// Sets up by hand instead of through StartMenu, because the prefs and the time scale have to be
// changed between process start and menu load.
TEST_P(MenuStart, OpensItsFirstWindowAndStoresTheMusicSetting) {
    const StartCase& c = GetParam();
    scenes_[1] = menutest::ReadFixture("menu_flow.json");
    StartProcess();
    PlayerPrefs::SetInt("RewardedLevel", c.rewardedLevel);
    PlayerPrefs::SetInt("GameSoundStatus", 0);
    // A slowed clock and a sound status of 0 are planted so that the checks below prove the menu
    // start resets both, rather than finding them right by chance.
    engine_->SetTimeScale(0.25);
    records_.clear();
    Open(1);
    Frames(1);

    EXPECT_TRUE(Active(c.opened));
    EXPECT_FALSE(Active(c.closed));
    EXPECT_EQ(Events(), std::vector<std::string>{c.event});
    EXPECT_EQ(ButtonSounds(), c.buttonSounds);
    // The mark is used up by this start, so the next visit to the menu opens the main window
    // again.
    EXPECT_EQ(PlayerPrefs::GetInt("RewardedLevel"), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("GameSoundStatus"), 1);
    EXPECT_EQ(engine_->timeScale(), 1);
    auto& music = Get<engine::AudioSource>("SoundManager/Music");
    EXPECT_TRUE(music.isPlaying());
    ASSERT_TRUE(music.clip);
    EXPECT_EQ(music.clip->name, "menu_music");
}

INSTANTIATE_TEST_SUITE_P(
    Menu, MenuStart,
    ::testing::Values(StartCase{"AfterARewardedPlay", 1, "Levels", "Main", "LS_ST", 0},
                      StartCase{"Normally", 0, "Main", "Levels", "MM_ST", 1}),
    [](const auto& p) { return std::string(p.param.name); });

// The controller must cope with missing analytics, remote settings, ads and sound: windows still
// change, while events and sounds simply do not happen.
TEST_F(MenuFlow, RunsWithoutAnySingleton) {
    StartMenu({.cast = {.analytics = false, .remote = false, .ads = false, .sound = false}});
    EXPECT_TRUE(Active("Main"));
    EXPECT_EQ(PlayerPrefs::GetInt("GameSoundStatus"), 1);

    // Every switch reads as off: the overlay comes at once, and the window at its end.
    const double pressedAt = engine_->time();
    Menu().SwitchToCarSelectionFromMainMenu();
    // Exact equality of times holds because the overlay is activated within the press itself,
    // before the clock moves.
    EXPECT_EQ(Activations("Loading"), std::vector<double>{pressedAt});
    ASSERT_TRUE(RunOverlayToEnd());
    EXPECT_TRUE(Active("Cars"));
    EXPECT_FALSE(Active("Main"));
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(ButtonSounds(), 0);

    Menu().OpenExitPanel();
    EXPECT_TRUE(Active("Exit"));
}

// ---- Forward steps and their interstitial gate ----

struct GateCase {
    const char* name;
    void (*press)(MainMenuManager&);
    // Pointer to the one remote switch that governs this step, so a single test body can set it
    // for whichever case runs.
    int ServerGameData::*adSwitch;
    const char* opens;  // null: the step starts the level scene
    const char* event;
};

class MenuGate : public MenuFlow, public ::testing::WithParamInterface<std::tuple<GateCase, bool>> {};

TEST_P(MenuGate, InterstitialThenOverlayAfterTheAdTimeOrOverlayAtOnce) {
    const auto& [c, switchOn] = GetParam();
    StartMenu({.remote = [&c, on = switchOn](ServerGameData& r) {
        // The four switches are cleared first and only the one under test is set, so a step that
        // read a neighbour's switch would fail.
        r.ShowMainM_NextBtnAd = r.ShowCarSel_NextBtnAd = r.ModeSelectBtnAd = r.MMLevelPlayAd = 0;
        r.*(c.adSwitch) = on ? 1 : 0;
        r.TimeOfIntAdLoading = 2.5f;
    }});
    // Without a loaded interstitial the switched-on half of the test would prove nothing about the
    // gate.
    ASSERT_TRUE(KestrelAdsHelperClass::IsInterstitialAvailable());
    records_.clear();

    const double pressedAt = engine_->time();
    c.press(Menu());
    if (switchOn) {
        EXPECT_EQ(Activations(kAdPanel), std::vector<double>{pressedAt}) << "the interstitial starts with the press";
        EXPECT_TRUE(Activations("Loading").empty());
        // Runs just past the ad time, since a delayed call fires on the first frame at or after
        // it. The overlay must then have appeared once, between 2.5 and 2.5 plus the slack after
        // the press.
        RunFor(2.5 + kSlack);
        const auto shown = Activations("Loading");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_GE(shown[0] - pressedAt, 2.5 - 1e-6);
        EXPECT_LE(shown[0] - pressedAt, 2.5 + kSlack);
    } else {
        EXPECT_EQ(Activations("Loading"), std::vector<double>{pressedAt}) << "the overlay comes in the same frame";
        EXPECT_TRUE(Activations(kAdPanel).empty());
    }

    if (c.opens) {
        // With the switch off this equals the press time; with it on it lies about 2.5 s later.
        // The 2.25 s below are counted from here, so the overlay lasts equally long in both cases.
        const double overlayAt = Activations("Loading").at(0);
        EXPECT_FALSE(Active(c.opens)) << "the window waits for the overlay's end";
        ASSERT_TRUE(RunOverlayToEnd());
        EXPECT_TRUE(Active(c.opens));
        const auto opened = Activations(c.opens);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_GE(opened[0] - overlayAt, 2.25 - 1e-6);
        // Only window events are compared, because the loading screen logs events of its own
        // during the run.
        EXPECT_EQ(WindowEvents(), std::vector<std::string>{c.event});
        EXPECT_FALSE(AnyFlag()) << "the run clears the flag it resolved";
    } else {
        EXPECT_EQ(PlayerPrefs::GetInt("CurrentLevel"), 4);
        // Waits in two stages: first the overlay has to request the load, then the level scene at
        // index 2 has to become active.
        ASSERT_TRUE(RunUntil([this] { return engine_->loadPending(); }));
        ASSERT_TRUE(RunUntil([this] { return engine_->activeScene()->buildIndex() == 2; }));
    }
    // One press makes one sound, even when an ad and an overlay follow it.
    EXPECT_EQ(ButtonSounds(), 1);
}

// The three window steps name the window and its event; the level step has null for both, which
// sends the test down its scene-loading branch.
const GateCase kGateCases[] = {
    {"MainMenuNext", [](MainMenuManager& m) { m.SwitchToCarSelectionFromMainMenu(); },
     &ServerGameData::ShowMainM_NextBtnAd, "Cars", "CS_ST"},
    {"ShowroomNext", [](MainMenuManager& m) { m.SwitchToModeSelectionFromCarSelection(); },
     &ServerGameData::ShowCarSel_NextBtnAd, "Modes", "MS_ST"},
    {"ModeChoice", [](MainMenuManager& m) { m.SelectMode("Hills"); }, &ServerGameData::ModeSelectBtnAd, "Levels",
     "LS_ST"},
    {"LevelPlay", [](MainMenuManager& m) { m.PlayLevel(4); }, &ServerGameData::MMLevelPlayAd, nullptr, nullptr},
};

// Crosses the four steps with both switch positions, giving eight tests with names such as
// ModeChoice_SwitchOn.
INSTANTIATE_TEST_SUITE_P(Menu, MenuGate, ::testing::Combine(::testing::ValuesIn(kGateCases), ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "_SwitchOn" : "_SwitchOff");
                         });

// Window changes and level starts run once: a second press, in the same frame or while
// the first one's ad or overlay is under way, does nothing.
struct TwiceCase {
    const char* name;
    const char* first;
    const char* firstArg;
    const char* second;
    const char* secondArg;
    // Seconds between the two presses; 0 puts both in the same frame, and 1 falls inside the ad
    // time of 2 s or the overlay.
    double gap;
};

class MenuPressedTwice : public MenuFlow, public ::testing::WithParamInterface<TwiceCase> {
protected:
    // Plays one scenario from process start to end and returns its records with times relative to
    // the first press, so runs with one press and with two can be compared line by line.
    std::vector<std::string> Run(bool twice) {
        const TwiceCase& c = GetParam();
        StartMenu({.remote = [](ServerGameData& r) {
            // The ads are on for the main step, the level start and the exit panel, so a second
            // press that slipped through would show up as an extra ad.
            r.ShowMainM_NextBtnAd = r.MMLevelPlayAd = r.ShowMMExitAd = 1;
            r.TimeOfIntAdLoading = 2;
        }});
        // Closing needs an open panel, so it is opened before the records are cleared and leaves
        // no trace of its own in them.
        if (std::string(c.first) == "CloseExitPanel") Menu().OpenExitPanel();
        RunFor(1);
        records_.clear();
        const double pressed = engine_->time();
        // Operations are called by name, as buttons do, so the cases can stay plain strings with a
        // text argument.
        EXPECT_TRUE(Menu().CallOp(c.first, c.firstArg));
        if (twice) {
            RunFor(c.gap);
            EXPECT_TRUE(Menu().CallOp(c.second, c.secondArg));
        }
        // Both runs cover 10 s after the first press, for example 1 + 9 with a gap of 1; otherwise
        // the later records would differ merely through run length.
        RunFor(10 - (twice ? c.gap : 0));
        std::vector<std::string> out = gametest::Relative(records_, pressed);
        // The process ends here so the second run in the same test starts from a fresh state and
        // not from the first run's prefs and flags.
        EndProcessAndForget();
        return out;
    }
};

TEST_P(MenuPressedTwice, DoesWhatOnePressDoes) {
    const std::vector<std::string> once = Run(false);
    const std::vector<std::string> twice = Run(true);
    // Two empty lists would also be equal, so the single press must have recorded something.
    ASSERT_FALSE(once.empty());
    EXPECT_EQ(gametest::FirstDifference(once, twice), "");
}

// The second press is often a different operation or argument, which shows that the guard covers
// the controller as a whole and not one button. In RewardedLevelPlay, for instance, level 5 must
// not replace level 4.
INSTANTIATE_TEST_SUITE_P(
    Menu, MenuPressedTwice,
    ::testing::Values(
        TwiceCase{"NextInOneFrame", "SwitchToCarSelectionFromMainMenu", "", "SwitchToCarSelectionFromMainMenu", "", 0},
        TwiceCase{"NextDuringItsAd", "SwitchToCarSelectionFromMainMenu", "", "SwitchToCarSelectionFromMainMenu", "", 1},
        TwiceCase{"NextThenBack", "SwitchToCarSelectionFromMainMenu", "", "BackToMainMenuFromCarSelection", "", 0},
        TwiceCase{"BackDuringTheOverlay", "BackToCarSelectionFromModeSelection", "", "BackToModeSelectionFromLevelSelection",
                  "", 1},
        TwiceCase{"ModeChoice", "SelectMode", "Hills", "SelectMode", "Desert", 0},
        TwiceCase{"LevelPlay", "PlayLevel", "4", "PlayLevel", "5", 1},
        TwiceCase{"RewardedLevelPlay", "PlayLevelByReward", "4", "PlayLevel", "5", 0},
        TwiceCase{"CloseExit", "CloseExitPanel", "", "CloseExitPanel", "", 0}),
    [](const auto& p) { return std::string(p.param.name); });

// The name is stored without being checked against the known modes, and spaces survive.
TEST_F(MenuFlow, SelectModeStoresTheNameVerbatim) {
    StartMenu();
    Menu().SelectMode("Desert Night");
    EXPECT_EQ(PlayerPrefs::GetString("CurrentMode"), "Desert Night");
}

TEST_F(MenuFlow, PlayLevelByRewardNeverShowsAnInterstitial) {
    // The level-play ad is switched on and an interstitial is ready, so its absence is due to the
    // rewarded path and not to missing ads.
    StartMenu({.remote = [](ServerGameData& r) { r.MMLevelPlayAd = 1; }});
    ASSERT_TRUE(KestrelAdsHelperClass::IsInterstitialAvailable());
    records_.clear();

    const double pressedAt = engine_->time();
    Menu().PlayLevelByReward(2);
    // The level is stored at once, while the overlay follows about 0.1 s later; the load at the
    // overlay's end relies on the stored number.
    EXPECT_EQ(PlayerPrefs::GetInt("CurrentLevel"), 2);
    EXPECT_TRUE(Activations("Loading").empty());
    ASSERT_TRUE(RunUntil([this] { return engine_->activeScene()->buildIndex() == 2; }));

    const auto shown = Activations("Loading");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NEAR(shown[0] - pressedAt, 0.1, kSlack);
    EXPECT_TRUE(Activations(kAdPanel).empty());
    EXPECT_EQ(Count(AdOps(), "ShowInterstitial"), 0);
}

// ---- Back steps and the resolution order ----

TEST_F(MenuFlow, BackStepsRunTheOverlayWithoutAnAd) {
    // The interstitial switches of the forward steps are on, so these steps are seen to ignore
    // them.
    StartMenu({.remote = [](ServerGameData& r) {
        r.ShowMainM_NextBtnAd = r.ShowCarSel_NextBtnAd = r.ModeSelectBtnAd = r.MMLevelPlayAd = 1;
    }});
    struct Step {
        void (MainMenuManager::*op)();
        const char* opens;
        const char* event;
    };
    // Walks backwards from levels to modes to cars to the main window. The first step is called
    // while the main window is open, so a back step does not depend on the window it leaves being
    // shown.
    for (Step s : {Step{&MainMenuManager::BackToModeSelectionFromLevelSelection, "Modes", "MS_ST"},
                   Step{&MainMenuManager::BackToCarSelectionFromModeSelection, "Cars", "CS_ST"},
                   Step{&MainMenuManager::BackToMainMenuFromCarSelection, "Main", "MM_ST"}}) {
        records_.clear();
        const double pressedAt = engine_->time();
        (Menu().*s.op)();
        EXPECT_EQ(Activations("Loading"), std::vector<double>{pressedAt}) << s.opens;
        ASSERT_TRUE(RunOverlayToEnd());
        EXPECT_TRUE(Active(s.opens));
        EXPECT_EQ(WindowEvents(), std::vector<std::string>{s.event});
        EXPECT_TRUE(Activations(kAdPanel).empty());
        EXPECT_FALSE(AnyFlag());
    }
}

// The one way back without an overlay: the window changes during the call and no flag is involved.
TEST_F(MenuFlow, BackToMainMenuFromLevelSelectionIsImmediate) {
    StartMenu();
    Menu().LevelSelectionScreenOpen();
    records_.clear();
    Menu().BackToMainMenuFromLevelSelection();
    EXPECT_TRUE(Active("Main"));
    EXPECT_FALSE(Active("Levels"));
    EXPECT_TRUE(Activations("Loading").empty());
    EXPECT_EQ(Events(), std::vector<std::string>{"MM_ST"});
    EXPECT_EQ(ButtonSounds(), 1);
}

TEST_F(MenuFlow, TheFirstPendingFlagWinsAndTheOthersWait) {
    StartMenu();
    // Sets a pending flag without starting an overlay, so it lies waiting until some later run
    // resolves it.
    Menu().SwitchToLevelSelectionFromModeSelection();
    EXPECT_TRUE(Activations("Loading").empty()) << "this one only marks the window";
    // Sets a second flag and starts the overlay. The run opens just one window, the level window,
    // even though the car window was asked for last.
    Menu().BackToCarSelectionFromModeSelection();
    ASSERT_TRUE(RunOverlayToEnd());
    EXPECT_TRUE(Active("Levels"));
    EXPECT_FALSE(Active("Cars"));
    EXPECT_FALSE(MainMenuManager::LevelSelectionCall);
    EXPECT_TRUE(MainMenuManager::ModeSelectionBackBtnCall);

    // A later run resolves the flag left over.
    Menu().LoadingPanelShowing();
    ASSERT_TRUE(RunOverlayToEnd());
    EXPECT_TRUE(Active("Cars"));
    EXPECT_FALSE(AnyFlag());
}

TEST_F(MenuFlow, ResolutionFollowsTheFixedOrder) {
    StartMenu();
    records_.clear();
    // The flags are set in a mixed order to show that the order of setting has no influence on the
    // order of resolving.
    MainMenuManager::VehicleSelectionBackBtnCall = MainMenuManager::LevelSelectionBackBtnCall = true;
    MainMenuManager::ModeSelectionBackBtnCall = MainMenuManager::LevelSelectionCall = true;
    MainMenuManager::ModeSelectionCall = MainMenuManager::VehicleSelectionCall = true;
    // Each call resolves at most one flag. Six flags give six events, and the seventh call finds
    // nothing and must do nothing.
    for (int i = 0; i < 7; ++i) Menu().ResolvePendingWindow();
    EXPECT_EQ(Events(), (std::vector<std::string>{"CS_ST", "MS_ST", "LS_ST", "MM_ST", "CS_ST", "MS_ST"}));
    EXPECT_FALSE(AnyFlag());
}

// ---- Exit panel and back key ----

TEST_F(MenuFlow, BackKeyTwiceOpensThePanelOnceButRunsItsStepsTwice) {
    StartMenu();
    ASSERT_TRUE(KestrelAdsHelperClass::IsInterstitialAvailable());
    records_.clear();
    // The two presses are queued a frame apart, so they reach the menu as separate key events.
    engine_->QueueKeyDown(engine::Key::Escape);
    Frames(1);
    engine_->QueueKeyDown(engine::Key::Escape);
    Frames(1);

    EXPECT_TRUE(Active("Exit"));
    // The panel was never closed in between, so the second record comes from activating an object
    // that was already active.
    EXPECT_EQ(Activations("Exit").size(), 2u);
    EXPECT_EQ(ButtonSounds(), 2);
    EXPECT_EQ(Activations(kAdPanel).size(), 2u) << "one interstitial per key press";
}

struct ExitCase {
    const char* name;
    // When false there are no remote settings at all, and the switches below count as off even
    // where the case sets them.
    bool remoteManager;
    int exitAd;
    int mrecOnExit;
    int doubleBanner;
    int interstitials;
    // State directly after opening, while an interstitial may still be loading; the two fields
    // after it hold once the ad has passed.
    bool mrecNow;
    bool mrecAfterAd;
    bool bannerAfterAd;
};

class ExitPanel : public MenuFlow, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitPanel, PlacesItsAdAndCloseTakesOnlyTheMrecDown) {
    const ExitCase& c = GetParam();
    StartMenu({.cast = {.remote = c.remoteManager}, .remote = [&c](ServerGameData& r) {
                   r.ShowBanner = 1;
                   r.ShowMMExitAd = c.exitAd;
                   r.ShowMrectBannerOnExit = c.mrecOnExit;
                   r.ShowDoublebanner = c.doubleBanner;
               }});
    // Only with remote settings does the menu start with a banner, so this fixes the starting
    // point that the later banner checks compare against.
    EXPECT_EQ(AdsManagerWrapper::isBannerAdCall, c.remoteManager) << "the menu start shows the banner";
    records_.clear();

    Menu().OpenExitPanel();
    EXPECT_TRUE(Active("Exit"));
    EXPECT_EQ(ButtonSounds(), 1);
    EXPECT_EQ(static_cast<int>(Activations(kAdPanel).size()), c.interstitials);
    EXPECT_EQ(AdsManagerWrapper::isMRectAdCall, c.mrecNow);
    // Long enough to get past the ad, so that a rectangle postponed until after the interstitial
    // has had its turn.
    RunFor(4.5);  // the interstitial, when there is one, has been shown
    EXPECT_EQ(AdsManagerWrapper::isMRectAdCall, c.mrecAfterAd);
    EXPECT_EQ(AdsManagerWrapper::isBannerAdCall, c.bannerAfterAd);

    Menu().CloseExitPanel();
    EXPECT_FALSE(Active("Exit"));
    EXPECT_EQ(ButtonSounds(), 2);
    EXPECT_FALSE(AdsManagerWrapper::isMRectAdCall);
    // The banner keeps the state it had while the panel was open: where the rectangle replaced it,
    // it stays away after closing.
    EXPECT_EQ(AdsManagerWrapper::isBannerAdCall, c.bannerAfterAd) << "closing does not bring the banner back";
}

// With both ad switches on the rectangle waits for the interstitial; alone it comes at once. In
// either case it takes the banner down, unless the double-banner switch lets them stand side by
// side.
INSTANTIATE_TEST_SUITE_P(
    Menu, ExitPanel,
    ::testing::Values(ExitCase{"NoRemoteManager", false, 1, 1, 0, 0, false, false, false},
                      ExitCase{"Interstitial", true, 1, 0, 0, 1, false, false, true},
                      ExitCase{"InterstitialWithMrec", true, 1, 1, 0, 1, false, true, false},
                      ExitCase{"MrecAlone", true, 0, 1, 0, 0, true, true, false},
                      ExitCase{"MrecBesideTheBanner", true, 0, 1, 1, 0, true, true, true},
                      ExitCase{"NoPlacement", true, 0, 0, 0, 0, false, false, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MenuFlow, LinksOpenInTheBrowserAndQuitQuits) {
    StartMenu();
    struct Link {
        void (MainMenuManager::*op)();
        const char* url;
    };
    for (Link l : {Link{&MainMenuManager::RateUs, "https://www.example.com/rate"},
                   Link{&MainMenuManager::MoreGames, "https://www.example.com/more"},
                   Link{&MainMenuManager::PrivacyPolicy, "https://www.example.com/privacy"}}) {
        records_.clear();
        (Menu().*l.op)();
        ASSERT_FALSE(device_->openedUrls().empty());
        EXPECT_EQ(device_->openedUrls().back(), l.url);
        EXPECT_EQ(ButtonSounds(), 1) << l.url;
    }
    // Checked before and after, so that opening links is shown not to request a quit.
    EXPECT_FALSE(device_->quitRequested());
    Menu().ExitGame();
    EXPECT_TRUE(device_->quitRequested());
}

// ---- The authored scenes ----

class AuthoredScenes : public menutest::MenuHarness {
protected:
    static menutest::Json Asset(const char* name) {
        std::ifstream in(scenes::AssetsDir() / "scenes" / name);
        // Parsing without exceptions turns a missing or malformed file into a discarded value,
        // which the next check reports under the file's name.
        menutest::Json data = menutest::Json::parse(in, nullptr, false);
        EXPECT_FALSE(data.is_discarded()) << name;
        return data;
    }

    // Every binding of every button (active or not) reaches an operation of its target
    // that takes the argument it carries.
    void ExpectBindingsResolve() {
        // Counted so that a scene in which no bindings were found cannot pass without having
        // checked anything.
        int bindings = 0;
        engine_->ForEachObject([&](engine::GameObject& go) {
            auto* button = go.GetComponent<engine::Button>();
            if (!button) return;
            for (const auto& b : button->onClick) {
                ++bindings;
                const std::string where = go.Path() + " -> " + b.component + "." + b.op;
                engine::GameObject* target = b.target.get();
                // A failed assertion here leaves only the lambda, so the remaining bindings of
                // this button are skipped but the walk goes on with the next object.
                ASSERT_NE(target, nullptr) << where;
                engine::Component* component = nullptr;
                // Bindings name their component as text, so the match is made on the type name; if
                // an object carried two of one type, the later one would be taken.
                for (auto& comp : target->components())
                    if (b.component == comp->TypeName()) component = comp.get();
                ASSERT_NE(component, nullptr) << where;
                ASSERT_TRUE(component->HasOp(b.op)) << where;
                using Kind = engine::Component::ArgKind;
                const Kind kind = component->OpArgKind(b.op);
                // An operation without argument must carry none, and an integer one must carry
                // text that starts as a number. Other kinds are not checked further.
                if (kind == Kind::None) {
                    EXPECT_TRUE(b.arg.empty()) << where;
                } else if (kind == Kind::Int) {
                    EXPECT_NO_THROW((void)std::stoi(b.arg)) << where;
                }
            }
        });
        EXPECT_GT(bindings, 0);
    }

    // Launches with the first scene's own singletons.
    void StartAuthored() {
        // The harness adds no singletons and does not start the ads, because the first scene
        // brings its own and this is what the tests want to see.
        scenes_[0] = Asset("first.json");
        scenes_[1] = Asset("menu.json");
        StartProcess({.cast = {.analytics = false, .remote = false, .ads = false, .sound = false},
                      .startAds = false});
    }
};

TEST_F(AuthoredScenes, FirstSceneLoadsWithItsSingletonsAndBindings) {
    StartAuthored();
    ASSERT_NE(engine_->activeScene(), nullptr);
    EXPECT_TRUE(AdsManagerWrapper::Instance.alive());
    EXPECT_TRUE(FbAnalytics::Instance.alive());
    EXPECT_TRUE(QuasarDataManager::Instance.alive());
    EXPECT_TRUE(SoundManager::Instance.alive());
    EXPECT_TRUE(Active("ConsentScreen/TermsPanel")) << "a first launch asks for consent";
    ExpectBindingsResolve();

    // Read from the running singleton, so this checks the values the scene file really delivered.
    auto& ads = *AdsManagerWrapper::Instance.get();
    EXPECT_FALSE(ads.isDebugger);
    for (const std::string* id : {&ads.InterID, &ads.SecondInterID, &ads.RewardedID, &ads.BannerID,
                                  &ads.RectBannerID, &ads.AppOpenID, &ads.SdkKey})
        EXPECT_FALSE(id->empty());
    EXPECT_TRUE(ads.adLoadingPanel.alive());
    EXPECT_FALSE(ads.adLoadingPanel->activeSelf());
    EXPECT_TRUE(ads.adLoadingFiller.alive());
    EXPECT_TRUE(ads.topBar.alive() && ads.bottomBar.alive() && ads.rectBg.alive() && ads.rectTRBg.alive());

    auto& loading = Get<FakeLoading>("ConsentScreen/LoadingScreen");
    // The loading screen's number is the build index it leads to: 1 here, the menu, and 2 on the
    // menu's own loading screen, the level scene.
    EXPECT_EQ(loading.LoadingNumber, 1);
    EXPECT_TRUE(loading.loadNextScene);
    EXPECT_TRUE(loading.ShowRectBanner);
    EXPECT_GE(loading.loadingTips.size(), 3u);
}

TEST_F(AuthoredScenes, AgreeingOnTheFirstSceneReachesTheMenu) {
    StartAuthored();
    records_.clear();
    // Clicks the real button, so the whole chain is exercised: binding, consent, loading screen
    // and scene change.
    Get<engine::Button>("ConsentScreen/TermsPanel/AgreeButton").Click();
    ASSERT_TRUE(RunUntil([this] { return engine_->activeScene()->buildIndex() == 1; }, 30));
    // The scene is active already, but its first frame is needed for the menu to open its window
    // and log the event.
    Frames(1);
    EXPECT_TRUE(Active("Canvas/MainMenuWindow"));
    EXPECT_EQ(Count(Events(), "MM_ST"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("UserConsent"), 1);
}

TEST_F(AuthoredScenes, MenuSceneLoadsWithItsContentAndBindings) {
    StartAuthored();
    // Opened after the first scene so the singletons created there are present, as in a normal
    // start.
    Open(1);
    Frames(1);
    ExpectBindingsResolve();

    auto& menu = Get<MainMenuManager>("MainMenuManager");
    EXPECT_EQ(menu.playerCoins, 1500);
    EXPECT_TRUE(Active("Canvas/MainMenuWindow"));

    auto& showroom = Get<VehicleSelectionManager>("Canvas/CarSelectionWindow");
    // Order matters as well as content: entries are compared by position, and only the first
    // vehicle, the free one, may be unlocked.
    const std::vector<std::pair<std::string, int>> vehicles = {{"Pebble", 0},     {"Thistle", 500}, {"Cinder", 800},
                                                               {"Boulder", 1200}, {"Gravel", 2000}, {"Granite", 3000}};
    ASSERT_EQ(showroom.modelsData.size(), vehicles.size());
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        const auto& v = showroom.modelsData[i];
        EXPECT_EQ(v.name, vehicles[i].first);
        EXPECT_EQ(v.price, vehicles[i].second);
        EXPECT_EQ(v.isUnlocked, i == 0) << v.name;
        EXPECT_TRUE(v.model.alive()) << v.name;
        // The stats are fractions, with both 0 and 1 allowed.
        for (float stat : {v.acceleration, v.topSpeed, v.handling, v.braking}) {
            EXPECT_GE(stat, 0.f);
            EXPECT_LE(stat, 1.f);
        }
    }
    const auto& next = Get<engine::Button>("Canvas/CarSelectionWindow/NextButton").onClick;
    ASSERT_EQ(next.size(), 2u);
    // Bindings run in list order, so the chosen vehicle is stored before the step to the mode
    // window begins.
    EXPECT_EQ(next[0].op, "SetmodelID");
    EXPECT_EQ(next[1].op, "SwitchToModeSelectionFromCarSelection");

    auto& levels = At("Canvas/LevelSelectionWindow/Levels");
    // Thirty buttons, the same number as the layouts each landscape has, with only the first
    // unlocked at the start.
    ASSERT_EQ(levels.transform().childCount(), 30);
    for (int i = 0; i < 30; ++i) {
        auto* level = levels.transform().GetChild(i)->gameObject().GetComponent<UnlockLevel>();
        ASSERT_NE(level, nullptr) << i;
        EXPECT_EQ(level->isUnlocked, i == 0) << i;
    }
    std::vector<std::pair<std::string, bool>> modes;
    // Children without the mode component are passed over, so decoration among the mode buttons
    // does not disturb the comparison.
    for (auto& child : At("Canvas/ModeSelectionWindow/Modes").children())
        if (auto* mode = child->GetComponent<UnlockMode>()) modes.emplace_back(mode->modeName, mode->isUnlocked);
    EXPECT_EQ(modes, (std::vector<std::pair<std::string, bool>>{{"Offroad", true}, {"Hills", false}, {"Desert", false}}));

    auto& loading = Get<FakeLoading>("Canvas/LoadingScreen");
    EXPECT_FALSE(At("Canvas/LoadingScreen").activeSelf());
    EXPECT_EQ(loading.LoadingNumber, 2);
    EXPECT_TRUE(loading.loadNextScene);
    EXPECT_FALSE(loading.ShowRectBanner);
    EXPECT_GE(loading.loadingTips.size(), 3u);
}

}  // namespace
