// Mode and level buttons on a fixture with three modes, five levels, the menu controller
// and its loading screen, over the real singletons: locks and captions from the stored keys
// and the random-level rule, taps on unlocked and locked buttons, and what a rewarded video
// buys for a mode and for a level.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MenuTestKit.h"
#include "engine/PlayerPrefs.h"
#include "engine/Ui.h"
#include "game/Scripts/Managers/MainMenuManager.h"
#include "game/Scripts/UnlockLevel.h"
#include "game/UnlockMode.h"

namespace {

using engine::PlayerPrefs;
using menutest::Json;
using menutest::Options;

// LevelsOpen and the caption loop look up Levels/L0 to Levels/L4, so this has to agree with the
// buttons in the fixture.
constexpr int kLevels = 5;

class MenuButtons : public menutest::MenuHarness {
protected:
    // Starts a process, stores the given keys, then opens the button scene. The keys must be in
    // place before the scene opens, because the buttons take their locks from them. The records
    // are cleared in between, so those keys do not appear as writes by the game.
    void OpenButtons(std::vector<std::pair<std::string, int>> prefs = {}, Options options = {}) {
        // A scene that a test has already filled in is kept, which lets RandomLevels change the
        // fixture before opening it.
        if (scenes_[1].is_null()) scenes_[1] = menutest::ReadFixture("buttons.json");
        StartProcess(options);
        for (auto& [key, value] : prefs) PlayerPrefs::SetInt(key, value);
        records_.clear();
        Open(1);
        Frames(1);
    }
    std::string LevelPath(int i) { return "Levels/L" + std::to_string(i); }
    UnlockLevel& Level(int i) { return Get<UnlockLevel>(LevelPath(i)); }
    UnlockMode& Mode(const std::string& name) { return Get<UnlockMode>("Modes/" + name); }
    void Tap(const std::string& path) { Get<engine::Button>(path).Click(); }
    // Returns the lock state of each level in order and checks on the way that the lock object is
    // active exactly when the level is locked. The check does not stop the test, so the full list
    // is still returned for comparison.
    std::vector<bool> LevelsOpen() {
        std::vector<bool> open;
        for (int i = 0; i < kLevels; ++i) {
            open.push_back(Level(i).isUnlocked);
            EXPECT_EQ(At(LevelPath(i) + "/Lock").activeSelf(), !Level(i).isUnlocked) << "level " << i;
        }
        return open;
    }
};

TEST_F(MenuButtons, ALevelButtonIsItsPlaceAmongItsSiblings) {
    // Keys and levelNo count from zero while captions count from one, so GlobalLevel_3 opens the
    // button captioned 4. Level 0 is open without any key.
    OpenButtons({{"GlobalLevel_3", 1}}, {.remote = [](ServerGameData& r) { r.MMLevelPlayAd = 0; }});
    for (int i = 0; i < kLevels; ++i) {
        EXPECT_EQ(Level(i).levelNo, i) << "the authored number is replaced";
        EXPECT_EQ(Get<engine::Text>(LevelPath(i) + "/Caption").text(), std::to_string(i + 1));
    }
    EXPECT_EQ(LevelsOpen(), (std::vector<bool>{true, false, false, true, false}));

    records_.clear();
    Tap(LevelPath(3));
    // The stored level is the zero-based number, not the caption.
    EXPECT_EQ(PlayerPrefs::GetInt("CurrentLevel"), 3);
    EXPECT_EQ(Activations("Loading").size(), 1u);
    ASSERT_TRUE(RunUntil([this] { return engine_->activeScene()->buildIndex() == 2; }));
}

// One setup of the random-level rule: whether the remote manager exists, its RandomizeGameLevels
// value, the stored RandomLevelCount, whether the first button is authored locked, the extra keys
// set to 1, and the state expected of each button.
struct RandomCase {
    const char* name;
    bool remoteManager;
    int randomize;
    int randomCount;
    bool firstAuthoredLocked;
    std::vector<std::string> keys;
    std::vector<bool> open;
};

class RandomLevels : public MenuButtons, public ::testing::WithParamInterface<RandomCase> {};

// With the switch at 1, each button whose number is at most the count opens: a count of 2 opens 0,
// 1 and 2. Levels with their own key open as well, so GlobalLevel_3 adds button 3 but leaves 4
// locked.
TEST_P(RandomLevels, OpenTheFirstCountPlusOneButtons) {
    const RandomCase& c = GetParam();
    scenes_[1] = menutest::ReadFixture("buttons.json");
    if (c.firstAuthoredLocked) {
        // The first level button is reached by position, so reordering objects, components or
        // children in the fixture would change the wrong entry. The flag and the lock object are
        // changed together to keep them in agreement.
        auto& first = scenes_[1]["objects"][2]["children"][0];
        first["components"][1]["isUnlocked"] = false;
        first["children"][1]["active"] = true;
    }
    std::vector<std::pair<std::string, int>> prefs = {{"RandomLevelCount", c.randomCount}};
    for (auto& key : c.keys) prefs.emplace_back(key, 1);
    OpenButtons(prefs, {.cast = {.remote = c.remoteManager},
                        .remote = [&c](ServerGameData& r) { r.RandomizeGameLevels = c.randomize; }});
    EXPECT_EQ(LevelsOpen(), c.open);
}

// Only FirstRunOpensLevelZero authors the first button locked, so there a count of 0 must open it
// by the rule. In the cases with the rule off, level 0 is open because it is authored so. A switch
// value of 2 counts as off.
INSTANTIATE_TEST_SUITE_P(
    MenuButtons, RandomLevels,
    ::testing::Values(
        RandomCase{"CountTwo", true, 1, 2, false, {}, {true, true, true, false, false}},
        RandomCase{"CountTwoAndAKeyBeyond", true, 1, 2, false, {"GlobalLevel_3"}, {true, true, true, true, false}},
        RandomCase{"FirstRunOpensLevelZero", true, 1, 0, true, {}, {true, false, false, false, false}},
        RandomCase{"SwitchOff", true, 0, 2, false, {}, {true, false, false, false, false}},
        RandomCase{"SwitchNotExactlyOne", true, 2, 2, false, {}, {true, false, false, false, false}},
        RandomCase{"NoRemoteManager", false, 1, 2, false, {}, {true, false, false, false, false}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MenuButtons, ARewardedLevelPlayIsASinglePlay) {
    OpenButtons({}, {.remote = [](ServerGameData& r) { r.MMLevelPlayAd = 1; }});
    records_.clear();
    Tap(LevelPath(2));
    EXPECT_EQ(Count(AdOps(), "ShowRewardedAd"), 1);
    EXPECT_TRUE(PrefKeys().empty()) << "nothing until the reward";
    ASSERT_TRUE(RunUntil([] { return PlayerPrefs::GetInt("RewardedLevel") == 1; }, 5));

    // The keys are compared in the order they were written: the single-play flag first, then the
    // level. GlobalLevel_2 is not among them, which is why the button stays locked afterwards.
    EXPECT_EQ(PrefKeys(), (std::vector<std::string>{"RewardedLevel", "CurrentLevel"}));
    EXPECT_EQ(PlayerPrefs::GetInt("CurrentLevel"), 2);
    EXPECT_FALSE(Level(2).isUnlocked);
    EXPECT_TRUE(At(LevelPath(2) + "/Lock").activeSelf());
    ASSERT_TRUE(RunUntil([this] { return engine_->activeScene()->buildIndex() == 2; }));
    EXPECT_EQ(Activations("AdsManager/AdLoadingPanel").size(), 0u) << "no interstitial after a video";
    EXPECT_FALSE(PlayerPrefs::HasKey("GlobalLevel_2"));
}

TEST_F(MenuButtons, ALockedTapWithoutAVideoDoesNothing) {
    // Set before the process starts, so that no rewarded video is ready when the buttons are
    // tapped.
    world_.fill["rewarded"] = false;
    OpenButtons();
    records_.clear();
    Tap(LevelPath(1));
    Tap("Modes/Hills");
    // Leaves time for a late video, write or loading screen to show up before the checks that
    // nothing happened.
    RunFor(2);
    EXPECT_EQ(Count(AdOps(), "ShowRewardedAd"), 0);
    EXPECT_TRUE(PrefKeys().empty());
    EXPECT_TRUE(Activations("Loading").empty());
    EXPECT_EQ(ButtonSounds(), 0);
}

TEST_F(MenuButtons, ModeButtonsShowTheirLocksAndNames) {
    // Mode keys end in the mode's name, not a number. Offroad is open without a key, Desert
    // through its key, and Hills has neither.
    OpenButtons({{"GlobalMode_Desert", 1}});
    for (const char* name : {"Offroad", "Hills", "Desert"})
        EXPECT_EQ(Get<engine::Text>(std::string("Modes/") + name + "/Caption").text(), name);
    EXPECT_TRUE(Mode("Offroad").isUnlocked);
    EXPECT_FALSE(At("Modes/Offroad/Lock").activeSelf());
    EXPECT_FALSE(Mode("Hills").isUnlocked);
    EXPECT_TRUE(At("Modes/Hills/Lock").activeSelf());
    EXPECT_TRUE(Mode("Desert").isUnlocked);
    EXPECT_FALSE(At("Modes/Desert/Lock").activeSelf());

    Tap("Modes/Desert");
    EXPECT_EQ(PlayerPrefs::GetString("CurrentMode"), "Desert");
    EXPECT_TRUE(MainMenuManager::LevelSelectionCall);
}

// Unlike a level's video, which buys one play, a mode's video stores GlobalMode_Hills and opens
// the button for good. It does not choose the mode: CurrentMode stays unset and no loading screen
// appears until the next tap.
TEST_F(MenuButtons, ARewardedModeUnlockStaysOnTheModeWindow) {
    OpenButtons();
    records_.clear();
    Tap("Modes/Hills");
    ASSERT_TRUE(RunUntil([] { return PlayerPrefs::GetInt("GlobalMode_Hills") == 1; }, 5));
    EXPECT_TRUE(Mode("Hills").isUnlocked);
    EXPECT_FALSE(At("Modes/Hills/Lock").activeSelf());
    EXPECT_FALSE(PlayerPrefs::HasKey("CurrentMode"));
    EXPECT_FALSE(MainMenuManager::LevelSelectionCall);
    EXPECT_TRUE(Activations("Loading").empty());

    // The player then taps it again to choose it.
    Tap("Modes/Hills");
    EXPECT_EQ(PlayerPrefs::GetString("CurrentMode"), "Hills");
    EXPECT_EQ(Activations("Loading").size(), 1u);
}

}  // namespace
