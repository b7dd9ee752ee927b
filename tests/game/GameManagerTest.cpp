// The level controller on a level scene in miniature: level choice and vehicle spawn,
// completion and progress, damage and revive, pause and leaving, the giveaway offer, and
// the authored level scene itself.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Physics.h"
#include "game/Level/LevelRoute.h"
#include "game/Loading/FakeLoading.h"
#include "game/Scripts/GamePlaySettings.h"
#include "game/Scripts/Managers/CompleteLevelOnCollision.h"
#include "game/Scripts/PlayerObstacleCollision.h"
#include "tests/game/GameManagerTestKit.h"
#include "vehicle/VehicleController.h"

namespace {

using leveltest::Cast;
using leveltest::kFrame;
using leveltest::kSlack;
using leveltest::LevelTest;

// Each test builds a small level scene with Boot, fills in the remote record and the stored keys,
// and then calls StartLevel, where the level controller reads them. Finish, Hits and Press then
// drive the run, while simulated time moves on through RunFor and RunUntil. Results are read from
// the controller's fields, from the scene's objects and from the recorded key writes, events,
// audio, vehicle and ad operations. ClearRecords draws the line between setup and what is being
// checked, so its place in a test matters. The last tests load the authored level scene instead
// and check its content.
constexpr int kAbsent = -1000;  // the key is not stored

// Names the cases of a table after their `name`.
struct ByName {
    // Passed to googletest as the name generator, for any parameter type with a `name` member.
    // Googletest accepts letters, digits and underscores there, and the names must be unique
    // within a suite, which a new table row has to respect.
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& p) const {
        return p.param.name;
    }
};

using PrefList = std::vector<std::pair<std::string, int>>;

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

int CountOf(const std::vector<std::string>& list, const std::string& item) {
    return static_cast<int>(std::count(list.begin(), list.end(), item));
}

// Looks at the key alone, so writing any value counts. The tests use it to prove that a key was
// left untouched; where the value matters they compare the list itself.
bool Wrote(const PrefList& writes, const std::string& key) {
    return std::any_of(writes.begin(), writes.end(), [&](auto& w) { return w.first == key; });
}

// ---- Level choice ----

struct LevelChoiceCase {
    const char* name;
    int stored;  // "CurrentLevel"
    // Both ends are included. A fixed choice has equal ends, while a replay is drawn at random and
    // can only be held to its range, 7 to 25.
    int lowest, highest;
    bool replay;
};

class LevelChoice : public LevelTest, public ::testing::WithParamInterface<LevelChoiceCase> {};

// Covers the two ways of choosing a level. An index the scene has is played as it stands, and one
// past the last level turns into a random replay with `fakeLevel` set and no label text.
TEST_P(LevelChoice, PicksTheLevelAndLabelsIt) {
    const LevelChoiceCase& c = GetParam();
    Boot();
    if (c.stored != kAbsent) SetPref("CurrentLevel", c.stored);
    StartLevel();

    GameManager& gm = Manager();
    const int index = gm.currentLevelNumber;
    EXPECT_GE(index, c.lowest);
    EXPECT_LE(index, c.highest);
    EXPECT_EQ(gm.fakeLevel, c.replay);
    // The label counts from one: a stored 4 reads "LEVEL 5", and a missing key reads "LEVEL 1".
    // The start event is also one-based but follows the index really played, so a replay that
    // draws 12 logs "LVL_ST_13" under an empty label.
    EXPECT_EQ(TextAt("UI/HUD/Level"), c.replay ? "" : "LEVEL " + std::to_string(c.stored == kAbsent ? 1 : c.stored + 1));
    EXPECT_EQ(Events().front(), "LVL_ST_" + std::to_string(index + 1));
    for (int i = 0; i < 30; ++i) EXPECT_EQ(Active("Level_" + std::to_string(i)), i == index) << "level root " << i;
    // Choosing never rewrites the stored level.
    EXPECT_FALSE(Wrote(IntPrefs(), "CurrentLevel"));
    EXPECT_TRUE(errors_.empty());
}

// With thirty level roots, 29 is the last index played directly and 30 the first that becomes a
// replay. These two rows fix the boundary, and 45 shows that a larger excess changes nothing.
INSTANTIATE_TEST_SUITE_P(Stored, LevelChoice,
                         ::testing::Values(LevelChoiceCase{"Absent", kAbsent, 0, 0, false},
                                           LevelChoiceCase{"Fifth", 4, 4, 4, false},
                                           LevelChoiceCase{"Last", 29, 29, 29, false},
                                           LevelChoiceCase{"BeyondTheLast", 30, 7, 25, true},
                                           LevelChoiceCase{"FarBeyond", 45, 7, 25, true}),
                         ByName());

struct UnplayableLevelCase {
    const char* name;
    // How many level roots the miniature scene is built with. Whether a stored index can be played
    // depends on this number.
    int roots;
    int stored;
    const char* label;
};

class UnplayableLevel : public LevelTest, public ::testing::WithParamInterface<UnplayableLevelCase> {};

// An index with no level root behind it falls back to level 0, and the run goes on with a vehicle
// and a single error line. The label follows the fallback: a stored 15 in a scene of ten reads
// "LEVEL 1", not "LEVEL 16".
TEST_P(UnplayableLevel, PlaysTheFirstLevelWithOneErrorLine) {
    const UnplayableLevelCase& c = GetParam();
    Boot({}, c.roots);
    SetPref("CurrentLevel", c.stored);
    StartLevel();

    EXPECT_EQ(Manager().currentLevelNumber, 0);
    EXPECT_TRUE(Active("Level_0"));
    EXPECT_EQ(TextAt("UI/HUD/Level"), c.label);
    EXPECT_EQ(Events().front(), "LVL_ST_1");
    EXPECT_EQ(errors_.size(), 1u);
    ASSERT_TRUE(Manager().currentCar.alive());
}

// In the replay row the scene has five roots and the draw starts at 7, so whatever number comes up
// is out of reach. That keeps the row's outcome fixed although the draw is random.
INSTANTIATE_TEST_SUITE_P(Stored, UnplayableLevel,
                         ::testing::Values(UnplayableLevelCase{"PastTheRootsOfASmallScene", 10, 15, "LEVEL 1"},
                                           UnplayableLevelCase{"Negative", 30, -3, "LEVEL 1"},
                                           // A replay draw (7..25) that this scene cannot play
                                           // keeps the replay's empty label.
                                           UnplayableLevelCase{"ReplayInASmallScene", 5, 30, ""}),
                         ByName());

// Random mode keeps its draw in the stored keys. A start writes the drawn number and sets
// "RandomLevelCompleted" to 1, and the same level then comes back on each start until a completion
// sets that key to 0.
TEST_F(LevelTest, RandomModeDrawsOnceAndReplaysUntilCompleted) {
    Boot();
    Remote().RandomizeGameLevels = 1;
    SetPref("CurrentLevel", 30);  // random mode overrides the replay pick, label included
    SetPref("RandomLevelCount", 4);
    StartLevel();

    GameManager& gm = Manager();
    const int drawn = gm.currentLevelNumber;
    // The draw starts at 1, so the first level is not part of random mode.
    EXPECT_GE(drawn, 1);
    EXPECT_LE(drawn, 29);
    EXPECT_TRUE(gm.usingRandomLevel);
    EXPECT_FALSE(gm.fakeLevel);
    EXPECT_EQ(gm.randomizeLevelCount, 4);
    // The label counts random levels played, not the index drawn: a "RandomLevelCount" of 4 gives
    // "LEVEL 5" whichever level is on screen. The event on the next line still names the drawn
    // one.
    EXPECT_EQ(TextAt("UI/HUD/Level"), "LEVEL 5");
    EXPECT_EQ(Events().front(), "LVL_ST_" + std::to_string(drawn + 1));
    const PrefList writes = IntPrefs();
    EXPECT_NE(std::find(writes.begin(), writes.end(), std::pair<std::string, int>{"RandomLevelCompleted", 1}),
              writes.end());
    EXPECT_NE(std::find(writes.begin(), writes.end(), std::pair<std::string, int>{"RandomLevelNumber", drawn}),
              writes.end());

    // A reload before completing it plays the same level, without drawing again.
    StartLevel();
    EXPECT_EQ(Manager().currentLevelNumber, drawn);
    EXPECT_TRUE(Active("Level_" + std::to_string(drawn)));
    // The first start did write this key, so the check holds only because IntPrefs no longer
    // reports that start's writes.
    EXPECT_FALSE(Wrote(IntPrefs(), "RandomLevelNumber"));
}

// The switch is compared with 1 and not merely tested for being non-zero. With 2 the stored level
// 3 is played as usual.
TEST_F(LevelTest, RandomModeNeedsTheSwitchAtExactlyOne) {
    Boot();
    Remote().RandomizeGameLevels = 2;
    SetPref("CurrentLevel", 3);
    StartLevel();
    EXPECT_EQ(Manager().currentLevelNumber, 3);
    EXPECT_FALSE(Manager().usingRandomLevel);
}

struct TickCase {
    const char* name;
    // Whether a remote record exists. Without one the count below is not used and the level falls
    // back to three ticks.
    bool record;
    int count;  // the record's vehicleDamageTickCount
    int ticks;
};

class TickCount : public LevelTest, public ::testing::WithParamInterface<TickCase> {};

// The clamped count has to agree in several places: the total, the remaining count, the objects
// under the HUD and the two tick lists. Later hits and the revive work on all of them.
TEST_P(TickCount, IsClampedToZeroToFive) {
    const TickCase& c = GetParam();
    Cast cast;
    cast.remote = c.record;
    Boot(cast);
    // The record is touched only in the cases that have one.
    if (c.record) Remote().vehicleDamageTickCount = c.count;
    StartLevel();

    GameManager& gm = Manager();
    EXPECT_EQ(gm.totalTickCount, c.ticks);
    EXPECT_EQ(gm.remainingTick, c.ticks);
    EXPECT_EQ(Find("UI/HUD/Ticks").transform().childCount(), c.ticks);
    ASSERT_EQ(gm.helathTicksArray.size(), static_cast<std::size_t>(c.ticks));
    ASSERT_EQ(gm.helathTicksArrayAfterRevive.size(), static_cast<std::size_t>(c.ticks));
    // Both lists start with the same objects in the same order. Hits shorten the first list, while
    // the second keeps the full set so that a revive can show the hidden ticks again.
    for (int i = 0; i < c.ticks; ++i) {
        const auto& tick = gm.helathTicksArray[static_cast<std::size_t>(i)];
        EXPECT_TRUE(tick == gm.helathTicksArrayAfterRevive[static_cast<std::size_t>(i)]);
        EXPECT_EQ(tick->transform().position(), engine::Vec3{});
    }
}

// Checks both sides of the clamp: -2 becomes 0, 7 becomes 5, and 0 and 5 stay as they are. The
// last row has no record and gets 3, which shows that a missing record is not treated as a count
// of zero.
INSTANTIATE_TEST_SUITE_P(Record, TickCount,
                         ::testing::Values(TickCase{"Zero", true, 0, 0}, TickCase{"Negative", true, -2, 0},
                                           TickCase{"Three", true, 3, 3}, TickCase{"Five", true, 5, 5},
                                           TickCase{"Seven", true, 7, 5}, TickCase{"Absent", false, 0, 3}),
                         ByName());

struct StoredSettingsCase {
    const char* name;
    int firstPlay, vibrate, sound;
    bool vibrateOnCollision;
    // The background music operations expected during the level start, in order. An empty list
    // means that the start left the music alone.
    std::vector<std::string> music;
};

class StoredSettings : public LevelTest, public ::testing::WithParamInterface<StoredSettingsCase> {};

// "FirstPlay" decides whether the stored vibration and sound settings are applied. While it is
// missing, the start skips them and writes 1, so they take effect from the next start. Only the
// value 1 switches a setting on; 2 counts as off.
TEST_P(StoredSettings, ApplyFromTheSecondLevelStartOn) {
    const StoredSettingsCase& c = GetParam();
    Boot();
    if (c.firstPlay != kAbsent) SetPref("FirstPlay", c.firstPlay);
    SetPref("GameVibrateStatus", c.vibrate);
    SetPref("GameSoundStatus", c.sound);
    StartLevel();

    EXPECT_EQ(Manager().vibrateOnCollision, c.vibrateOnCollision);
    EXPECT_EQ(AudioOps("bg"), c.music);
    // The key is written once, by the start that finds it missing. With the key already at 1 the
    // start must not write it again.
    EXPECT_EQ(Wrote(IntPrefs(), "FirstPlay"), c.firstPlay == kAbsent);
    EXPECT_EQ(Pref("FirstPlay"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, StoredSettings,
    ::testing::Values(
        // The very first level keeps the scene's vibration default and the music it found.
        StoredSettingsCase{"FirstLevelEver", kAbsent, 0, 0, true, {}},
        StoredSettingsCase{"Muted", 1, 0, 0, false, {"stop", "play gameplay", "volume 0.001"}},
        StoredSettingsCase{"SoundAndVibration", 1, 1, 1, true, {"stop", "play gameplay", "volume 1.0"}},
        StoredSettingsCase{"OtherValuesCountAsOff", 1, 2, 2, false, {"stop", "play gameplay", "volume 0.001"}}),
    ByName());

TEST_F(LevelTest, AlternativeSettingsButtonUntilThePanelWasOpened) {
    Boot();
    StartLevel();
    EXPECT_TRUE(Active("UI/HUD/SettingFake"));
    EXPECT_FALSE(Active("UI/HUD/Setting"));
    EXPECT_TRUE(Manager().useFakeSettingbutton);

    // Opening the settings panel stores this same value, so writing it by hand stands for a player
    // who has opened the panel in an earlier run.
    SetPref("SettingOpened", 1);
    StartLevel();
    EXPECT_FALSE(Active("UI/HUD/SettingFake"));
    EXPECT_TRUE(Active("UI/HUD/Setting"));
    EXPECT_FALSE(Manager().useFakeSettingbutton);
}

// Uses level 3 because its root has an offset and its start marker is turned. On a level at the
// origin facing straight ahead, a spawn that ignored either would look right.
TEST_F(LevelTest, VehicleStandsHalfAUnitAboveTheStartFacingItsWay) {
    Boot();
    SetPref("CurrentLevel", 3);
    SetPref("currentCarIndex", 2);
    StartLevel();

    GameManager& gm = Manager();
    engine::GameObject& car = *gm.currentCar.get();
    EXPECT_EQ(car.name(), "Cinder(Clone)");
    // The vehicle stands at the top of the scene and not under the level root, so the marker's
    // world position has to be used for the spawn.
    EXPECT_EQ(car.transform().parent(), nullptr);
    EXPECT_EQ(gm.currentCarIndex, 2);
    EXPECT_TRUE(gm.currentCarScript.Is(car.GetComponent<vehicle::VehicleController>()));
    const engine::Transform& start = Find("Level_3/Start").transform();
    const engine::Vec3 p = car.transform().position();
    EXPECT_NEAR(p.x, start.position().x, 1e-4);
    EXPECT_NEAR(p.y, start.position().y + 0.5f, 5e-3);  // spawned there; one frame of falling since
    EXPECT_NEAR(p.z, start.position().z, 1e-4);
    // Compared with a plain number on purpose. The check above takes both sides from transforms,
    // and an offset missing from both of them would pass it.
    EXPECT_NEAR(p.z, 16.0f, 1e-4);  // the level root's own offset counts
    // A turn about the vertical axis shows up in y and w alone, about 0.707 in each for 90
    // degrees, so these two components are enough to compare the headings.
    const engine::Quat q = car.transform().rotation(), s = start.rotation();
    EXPECT_NEAR(q.y, s.y, 1e-5);
    EXPECT_NEAR(q.w, s.w, 1e-5);
    EXPECT_NEAR(car.transform().forward().x, 1.0f, 1e-5);  // turned 90 degrees, as the marker

    // The controller has one finish trigger and moves it to the End marker of the level being
    // played. Left where it was, it would complete the level in the wrong place.
    const engine::Transform& finish = gm.levelEndTrigger->transform();
    const engine::Transform& end = Find("Level_3/End").transform();
    EXPECT_NEAR(finish.position().z, end.position().z, 1e-4);
    EXPECT_NEAR(finish.rotation().y, end.rotation().y, 1e-5);
    EXPECT_TRUE(Active("Camera"));
}

struct VehicleIndexCase {
    const char* name;
    int stored;
};

class UnknownVehicle : public LevelTest, public ::testing::WithParamInterface<VehicleIndexCase> {};

// An index without a template is replaced, not just worked around: `currentCarIndex` reads 0
// afterwards, so later code sees the vehicle that was really spawned.
TEST_P(UnknownVehicle, SpawnsTheFirstVehicleWithOneErrorLine) {
    Boot();
    SetPref("currentCarIndex", GetParam().stored);
    StartLevel();
    EXPECT_EQ(Manager().currentCar->name(), "Pebble(Clone)");
    EXPECT_EQ(Manager().currentCarIndex, 0);
    EXPECT_EQ(errors_.size(), 1u);
}

// The miniature scene has three vehicle templates, with "Cinder" last at index 2, so 3 is the
// first index out of range.
INSTANTIATE_TEST_SUITE_P(Stored, UnknownVehicle,
                         ::testing::Values(VehicleIndexCase{"PastTheTemplates", 3}, VehicleIndexCase{"Far", 7},
                                           VehicleIndexCase{"Negative", -1}),
                         ByName());

// Starts the level with none of the optional singletons. "FirstPlay" is set so that the start goes
// on to apply the stored settings, the path that would touch the music. Three ticks come from the
// same fallback as a missing remote record, and no error line may appear.
TEST_F(LevelTest, WithoutSingletonsTheLevelStillStarts) {
    Boot({false, false, false, false});
    SetPref("FirstPlay", 1);
    StartLevel();
    EXPECT_TRUE(Manager().currentCar.alive());
    EXPECT_EQ(Manager().totalTickCount, 3);
    EXPECT_TRUE(AudioOps("bg").empty());
    EXPECT_TRUE(OfKind("event").empty());
    EXPECT_TRUE(errors_.empty());
}

// ---- Completion ----

struct CompletionCase {
    const char* name;
    PrefList stored;
    // Turns on random mode in the remote record, which changes both how the level was chosen and
    // which keys its completion writes.
    bool random;
    // The game's writes at the finish contact, given the index played.
    std::function<PrefList(int played)> writes;
    // Whether the finish picks a vehicle to give away. The controller holds -1 in `giveAwayCar`
    // when it picked none.
    bool offer;
};

class Completion : public LevelTest, public ::testing::WithParamInterface<CompletionCase> {};

// The writes are compared as an exact ordered list, so a new key, a missing one or a change of
// order fails the case. Everything is checked right after the contact, before the wait for the
// panel begins to matter.
TEST_P(Completion, StoresTheProgress) {
    const CompletionCase& c = GetParam();
    Boot();
    Remote().RandomizeGameLevels = c.random ? 1 : 0;
    for (auto& [key, value] : c.stored) SetPref(key, value);
    StartLevel();
    // Taken before the finish because a replay or a random level has no index known in advance;
    // the expected writes are then computed from it.
    const int played = Manager().currentLevelNumber;
    ClearRecords();

    Finish();
    EXPECT_EQ(Events(), std::vector<std::string>{"LVL_CMP_" + std::to_string(played + 1)});
    EXPECT_EQ(IntPrefs(), c.writes(played));
    EXPECT_EQ(Manager().giveAwayCar != -1, c.offer);
    // The run stops at the finish: controls and HUD go, the vehicle freezes, music and
    // particles celebrate.
    EXPECT_FALSE(Active("UI/HUD"));
    EXPECT_FALSE(Active("UI/Controls"));
    // The engine is stopped first and then the body is made kinematic, so the vehicle stays where
    // it touched the finish.
    EXPECT_EQ(VehicleOps(), (std::vector<std::string>{"engine-stop", "kinematic true"}));
    EXPECT_EQ(AudioOps("bg"), (std::vector<std::string>{"stop", "play complete"}));
    EXPECT_EQ(Find("Confetti/Left").GetComponent<engine::ParticleSystem>()->plays(), 1);
    EXPECT_EQ(Find("Confetti/Right").GetComponent<engine::ParticleSystem>()->plays(), 1);
}

// A normal finish of index 4 moves "CurrentLevel" to 5, raises "LevelCount" from 2 to 3 and marks
// the one-based "GlobalLevel_5". A rewarded play writes nothing, so the player's own progress
// stays where it was, and it brings no vehicle offer either.
INSTANTIATE_TEST_SUITE_P(
    Levels, Completion,
    ::testing::Values(
        CompletionCase{"Normal", {{"CurrentLevel", 4}, {"LevelCount", 2}}, false,
                       [](int) { return PrefList{{"CurrentLevel", 5}, {"LevelCount", 3}, {"GlobalLevel_5", 1}}; },
                       true},
        CompletionCase{"Rewarded", {{"CurrentLevel", 4}, {"RewardedLevel", 1}}, false, [](int) { return PrefList{}; },
                       false},
        CompletionCase{"Replay", {{"CurrentLevel", 30}, {"LevelCount", 7}}, false,
                       [](int played) {
                           // A replay puts the player back among the real levels: with 30 stored
                           // and 12 drawn, "CurrentLevel" becomes 13. Two marks are written, one
                           // for the new count (7 to 8) and one for the level played. A draw of 7
                           // makes both marks "GlobalLevel_8", and the list then holds that pair
                           // twice.
                           return PrefList{{"CurrentLevel", played + 1},
                                           {"LevelCount", 8},
                                           {"GlobalLevel_8", 1},
                                           {"GlobalLevel_" + std::to_string(played + 1), 1}};
                       },
                       true},
        CompletionCase{"Random", {{"CurrentLevel", 2}, {"RandomLevelCount", 2}}, true,
                       [](int played) {
                           // Here "LevelCount" was not stored, so it counts up from nothing to 1.
                           // The final 0 releases the current draw, which lets the next start
                           // choose another level.
                           return PrefList{{"CurrentLevel", played + 1},
                                           {"LevelCount", 1},
                                           {"RandomLevelCount", 3},
                                           {"RandomLevelCompleted", 0}};
                       },
                       true}),
    ByName());

struct PanelTimeCase {
    const char* name;
    bool ads;
    int completeAd;  // ShowGPLevelCompleteAd
    // The fixed wait is 5 seconds. With the ad switch on, the 2.5 seconds set for ad loading are
    // added, giving 7.5.
    double seconds;  // from the finish contact to the panel
    bool interstitial;
};

class CompletionPanel : public LevelTest, public ::testing::WithParamInterface<PanelTimeCase> {};

// Both drawable vehicles are owned here because an offer would come in place of the complete panel
// and change what is being timed.
TEST_P(CompletionPanel, ComesAfterTheWaits) {
    const PanelTimeCase& c = GetParam();
    Cast cast;
    cast.ads = c.ads;
    Boot(cast);
    Remote().ShowGPLevelCompleteAd = c.completeAd;
    Remote().TimeOfIntAdLoading = 2.5f;
    SetPref("JeepCar_0", 1);  // every vehicle that can be offered is owned
    SetPref("JeepCar_1", 1);
    StartLevel();

    Finish();
    const double contact = Now();
    // Stops a tenth of a second short to prove that the panel is not early. The next wait then
    // measures when it really appears.
    RunFor(c.seconds - 0.1);
    EXPECT_FALSE(Active("UI/Complete"));
    const double shown = RunUntil([&] { return Active("UI/Complete"); }, 1);
    EXPECT_NEAR(shown - contact, c.seconds, kSlack);
    EXPECT_FALSE(Active("UI/GiveAway"));
    RunFor(3);  // the ad manager's loading panel comes first
    EXPECT_EQ(Contains(AdOps({"ShowInterstitial"}), "ShowInterstitial"), c.interstitial);
}

// The last row waits the full 7.5 seconds although no ad can be shown: the pause follows the
// remote switch and not the presence of ads.
INSTANTIATE_TEST_SUITE_P(Switch, CompletionPanel,
                         ::testing::Values(PanelTimeCase{"AdSwitchOff", true, 0, 5.0, false},
                                           PanelTimeCase{"AdSwitchOnWithAnAd", true, 1, 7.5, true},
                                           PanelTimeCase{"AdSwitchOnWithoutAds", false, 1, 7.5, false}),
                         ByName());

struct CompletionAdCase {
    const char* name;
    int completeAd, mrecOnComplete, doubleBanner;
    bool offer;
    std::vector<std::string> untilShown;  // from the finish contact to the panel or the offer
    std::vector<std::string> onClose;     // closing the offer
};

class CompletionAd : public LevelTest, public ::testing::WithParamInterface<CompletionAdCase> {};

// Follows the large banner from the finish to the first panel, then through the closing of an
// offer. The order matters as well as the set: the small banner has to go before the large one
// appears, unless the record allows both.
TEST_P(CompletionAd, PlacesTheMrecAndHandsItToTheOffer) {
    const CompletionAdCase& c = GetParam();
    Boot();
    Remote().ShowBanner = 1;
    Remote().ShowGPLevelCompleteAd = c.completeAd;
    Remote().ShowMrectBannerOnComplete = c.mrecOnComplete;
    Remote().ShowDoublebanner = c.doubleBanner;
    // Owning both drawable vehicles removes the offer, so the complete panel comes straight after
    // the wait.
    if (!c.offer) {
        SetPref("JeepCar_0", 1);
        SetPref("JeepCar_1", 1);
    }
    StartLevel();
    ClearRecords();
    const std::vector<std::string> ops{"ShowInterstitial", "HideBanner", "ShowMRec", "HideMRec", "ShowBanner"};

    Finish();
    // Checks first that the panel was reached, since comparing the operations of a run that got
    // stuck would mislead.
    ASSERT_GT(RunUntil([&] { return Active(c.offer ? "UI/GiveAway" : "UI/Complete"); }), 0);
    EXPECT_EQ(AdOps(ops), c.untilShown);
    if (!c.offer) return;
    ClearRecords();

    Press("CloseGiveAwayCarPanel");
    EXPECT_TRUE(Active("UI/Complete"));
    EXPECT_EQ(AdOps(ops), c.onClose);
}

// The double-banner switch drops the "HideBanner" step and changes nothing else. An offer asks for
// "HideMRec" even when no large banner was put up, as the last row shows. In the rows without an
// offer the closing list is unused, because the test returns before it.
INSTANTIATE_TEST_SUITE_P(
    Switches, CompletionAd,
    ::testing::Values(
        CompletionAdCase{"MrecAlone", 0, 1, 0, false, {"HideBanner", "ShowMRec"}, {}},
        CompletionAdCase{"MrecBesideTheBanner", 0, 1, 1, false, {"ShowMRec"}, {}},
        CompletionAdCase{"InterstitialWithMrec", 1, 1, 0, false, {"ShowInterstitial", "HideBanner", "ShowMRec"}, {}},
        // The offer takes the MREC down; closing it puts the MREC back up.
        CompletionAdCase{"OfferBetween", 0, 1, 0, true, {"HideBanner", "ShowMRec", "HideMRec"},
                         {"HideBanner", "ShowMRec"}},
        CompletionAdCase{"OfferWithoutMrec", 0, 0, 0, true, {"HideMRec"}, {}}),
    ByName());

// A contact from an object with another tag must not use up the trigger's `once` flag, or the
// player's own arrival would be ignored later.
TEST_F(LevelTest, OnlyTheFirstPlayerContactCompletes) {
    Boot();
    Remote().ShowGPLevelCompleteAd = 0;
    SetPref("JeepCar_0", 1);
    SetPref("JeepCar_1", 1);
    StartLevel();
    ClearRecords();

    Finish(false);  // the obstacle, not tagged "Player"
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(Active("UI/HUD"));
    EXPECT_FALSE(Manager().levelEndTrigger->GetComponent<CompleteLevelOnCollision>()->once);

    // The second contact comes one second later, while the first is still waiting for its panel.
    // The ten seconds after it leave room for a second sequence to show itself.
    Finish();
    RunFor(1);
    Finish();
    RunFor(10);
    EXPECT_EQ(Events(), std::vector<std::string>{"LVL_CMP_1"});
    EXPECT_EQ(Pref("LevelCount"), 1);
    // Counts how often the complete panel was switched on. Looking at its final state would not
    // tell one opening from two.
    EXPECT_EQ(static_cast<int>(std::count_if(records_.begin(), records_.end(),
                                             [](auto& r) {
                                                 return r.kind == "active" && r.fields["path"] == "UI/Complete" &&
                                                        r.fields["value"] == true;
                                             })),
              1);
}

// Where the run stands when the vehicle touches the finish.
enum class Stopped { OfferComing, OfferShown, Failing };

struct StoppedFinishCase {
    const char* name;
    // Picks how far the failed run goes before the contact: straight after the last hit, with the
    // revive panel open, or after the player has declined.
    Stopped when;
    const char* panel;  // the one panel up once the sequences have run
};

class FinishWhileStopped : public LevelTest, public ::testing::WithParamInterface<StoppedFinishCase> {};

// Once the last tick is gone, touching the finish must not turn a failed run into a completed one.
// The contact arrives at three points of the fail sequence, and that sequence has to carry on to
// its own panel.
TEST_P(FinishWhileStopped, CompletesNothing) {
    const StoppedFinishCase& c = GetParam();
    Boot();
    SetPref("CurrentLevel", 4);
    StartLevel();
    // A level starts with five ticks here, so five hits use them up.
    Hits(5);
    if (c.when != Stopped::OfferComing) RunUntil([&] { return Active("UI/Revive"); });
    if (c.when == Stopped::Failing) Press("ReviveNobtn");
    ClearRecords();

    Finish();
    // Long enough for the 5-second wait before the revive panel or the fail panel, and for a
    // completion sequence that should not have started.
    RunFor(15);
    for (auto& e : Events()) EXPECT_EQ(e.find("LVL_CMP_"), std::string::npos) << e;
    EXPECT_FALSE(Wrote(IntPrefs(), "CurrentLevel"));
    EXPECT_EQ(SwitchedAt("UI/Complete", true), -1);
    EXPECT_EQ(SwitchedAt("UI/GiveAway", true), -1);
    EXPECT_TRUE(Active(c.panel));
    // The ignored contact leaves the trigger ready, so a finish after a revive can still count.
    EXPECT_FALSE(Manager().levelEndTrigger->GetComponent<CompleteLevelOnCollision>()->once);
}

INSTANTIATE_TEST_SUITE_P(
    Run, FinishWhileStopped,
    ::testing::Values(StoppedFinishCase{"BeforeTheReviveOfferIsShown", Stopped::OfferComing, "UI/Revive"},
                      StoppedFinishCase{"WhileTheReviveOfferIsShown", Stopped::OfferShown, "UI/Revive"},
                      StoppedFinishCase{"DuringTheFailSequence", Stopped::Failing, "UI/Fail"}),
    ByName());

// The counterpart of the stopped finishes: the first contact is ignored while the offer is open,
// and the same trigger works once the revive is granted. Index 4 then completes as usual, logging
// "LVL_CMP_5" and storing 5.
TEST_F(LevelTest, AFinishIgnoredDuringTheOfferCountsAfterTheRevive) {
    Boot();
    Remote().ShowGPLevelFailAd = 0;
    SetPref("CurrentLevel", 4);
    StartLevel();
    Hits(5);
    RunUntil([&] { return Active("UI/Revive"); });
    Finish();
    Press("ReviveYesBtn");
    RunUntil([&] { return !Active("UI/Revive"); }, 3);
    ClearRecords();

    Finish();
    EXPECT_EQ(Events(), std::vector<std::string>{"LVL_CMP_5"});
    EXPECT_EQ(Pref("CurrentLevel"), 5);
}

struct LeaveCompleteCase {
    const char* name;
    // A rewarded play is one that leaves the stored progress alone. It also changes where the next
    // button leads: to the menu and not to another level.
    bool rewarded;
    const char* op;
    int scene;
    int storedLevel;  // the "CurrentLevel" written by the button, or kAbsent
};

class LeaveCompletePanel : public LevelTest, public ::testing::WithParamInterface<LeaveCompleteCase> {};

// The button's target is read from the loading screen, which receives the scene index and is
// switched on at once because no ad pause is set for these cases.
TEST_P(LeaveCompletePanel, LoadsItsTarget) {
    const LeaveCompleteCase& c = GetParam();
    Boot();
    Remote().ShowGPLevelCompleteAd = 0;
    SetPref("CurrentLevel", 4);
    SetPref("RewardedLevel", c.rewarded ? 1 : 0);
    SetPref("JeepCar_0", 1);
    SetPref("JeepCar_1", 1);
    StartLevel();
    Finish();
    RunUntil([&] { return Active("UI/Complete"); });
    ClearRecords();

    Press(c.op);
    EXPECT_TRUE(Active("UI/Loading"));
    const FakeLoading& loading = *Find("UI/Loading").GetComponent<FakeLoading>();
    EXPECT_EQ(loading.sceneIndex, c.scene);
    EXPECT_EQ(loading.ShowRectBanner, std::string(c.op) == "Continue");
    const PrefList writes = IntPrefs();
    if (c.storedLevel == kAbsent) {
        EXPECT_FALSE(Wrote(writes, "CurrentLevel"));
    } else {
        // Completing level index 4 moved the key on to 5, so a restart has to write 4 back or the
        // next level would load. After a rewarded play the key is still 4, and the same write does
        // no harm.
        EXPECT_EQ(writes, (PrefList{{"CurrentLevel", c.storedLevel}}));
    }
    EXPECT_EQ(AudioOps("sfx"), std::vector<std::string>{"oneshot click"});
}

// Scene 2 is the level scene and scene 1 the menu. "Continue" needs no write of its own, as the
// finish already stored the next level and reloading the scene is enough to start it.
INSTANTIATE_TEST_SUITE_P(
    Buttons, LeaveCompletePanel,
    ::testing::Values(LeaveCompleteCase{"NextReloadsTheLevelScene", false, "Continue", 2, kAbsent},
                      LeaveCompleteCase{"NextAfterARewardedPlayGoesToTheMenu", true, "Continue", 1, kAbsent},
                      LeaveCompleteCase{"RestartReplaysThePlayedLevel", false, "LevelCompleteRestart", 2, 4},
                      LeaveCompleteCase{"RestartAfterARewardedPlay", true, "LevelCompleteRestart", 2, 4}),
    ByName());

TEST_F(LevelTest, CrossPromotionButtonsOpenTheirLinks) {
    Boot();
    StartLevel();
    Press("OspreyCp");
    Press("WrenCp");
    EXPECT_EQ(Device().openedUrls(),
              (std::vector<std::string>{"https://store.example.com/osprey", "https://store.example.com/wren"}));
}

// ---- Damage, failure and revive ----

TEST_F(LevelTest, HitsHideTicksFromTheLastThenTheOfferComes) {
    Boot();
    Remote().vehicleDamageTickCount = 3;
    StartLevel();
    // A copy of the full list, because `helathTicksArray` loses an entry with each hit and could
    // not show which ticks were hidden.
    const auto ticks = Manager().helathTicksArrayAfterRevive;
    auto shown = [&] {
        std::vector<bool> s;
        for (auto& t : ticks) s.push_back(t->activeSelf());
        return s;
    };

    Hits(1);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(Manager().helathTicksArray.size(), 2u);
    Hits(1);
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
    ClearRecords();

    // The third hit uses up the last tick. It starts the offer at once: HUD and controls go, the
    // vehicle freezes and the failure music plays, while the panel itself follows 5 seconds later.
    Hit();
    const double offer = Now();
    EXPECT_EQ(Manager().remainingTick, 0);
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));  // goes with the HUD
    EXPECT_FALSE(Active("UI/HUD"));
    EXPECT_FALSE(Active("UI/Controls"));
    EXPECT_EQ(VehicleOps(), (std::vector<std::string>{"engine-stop", "kinematic true"}));
    EXPECT_EQ(AudioOps("bg"), (std::vector<std::string>{"stop", "play failed"}));
    const double panel = RunUntil([&] { return Active("UI/Revive"); }, 6);
    EXPECT_NEAR(panel - offer, 5.0, kSlack);
    // No failure is logged yet, since the player may still be revived. The event belongs to the
    // fail panel.
    EXPECT_TRUE(Events().empty());
}

struct DebounceCase {
    const char* name;
    double apart;
    int counted;
};

class HitDebounce : public LevelTest, public ::testing::WithParamInterface<DebounceCase> {};

TEST_P(HitDebounce, CountsContactsHalfASecondApart) {
    Boot();
    StartLevel();
    Hit();
    // One frame is taken off the gap to allow for the frame that a hit takes.
    RunFor(GetParam().apart - kFrame);
    Hit();
    EXPECT_EQ(Manager().remainingTick, 5 - GetParam().counted);
}

INSTANTIATE_TEST_SUITE_P(Gap, HitDebounce,
                         ::testing::Values(DebounceCase{"Close", 0.3, 1}, DebounceCase{"Apart", 0.6, 2}),
                         ByName());

TEST_F(LevelTest, HitsVibrateOnlyWhileTheFlagIsOn) {
    Boot();
    StartLevel();
    Hits(1);
    EXPECT_EQ(Device().vibrations(), 1);
    Manager().vibrateOnCollision = false;
    Hits(1);
    EXPECT_EQ(Device().vibrations(), 1);
    // Both hits cost a tick, 5 down to 3, so the flag silences the vibration and not the damage.
    EXPECT_EQ(Manager().remainingTick, 3);
}

// Sends the vehicle a contact with the finish trigger, which is not tagged as an obstacle. No tick
// is lost and `once` stays clear, so such a contact cannot shield the vehicle from a real hit just
// after it.
TEST_F(LevelTest, OtherTagsCostNothing) {
    Boot();
    StartLevel();
    engine::GameObject& finish = *Manager().levelEndTrigger.get();
    engine_->QueueTriggerEnter(*Manager().currentCar.get(), finish);
    engine_->Step();
    EXPECT_EQ(Manager().remainingTick, 5);
    EXPECT_FALSE(Manager().currentCar->GetComponent<PlayerObstacleCollision>()->once);
}

// A revive has to undo what the hits did: ticks, HUD, controls and vehicle all come back, and the
// run can fail and be revived again.
TEST_F(LevelTest, GrantedReviveRestoresTheTicksAndTheOfferComesAgain) {
    Boot();
    Remote().vehicleDamageTickCount = 3;
    StartLevel();
    Hits(3);
    RunUntil([&] { return Active("UI/Revive"); });
    ClearRecords();

    Press("ReviveYesBtn");
    EXPECT_EQ(AdOps({"ShowRewardedAd"}), std::vector<std::string>{"ShowRewardedAd"});
    RunUntil([&] { return !Active("UI/Revive"); }, 3);
    GameManager& gm = Manager();
    EXPECT_TRUE(gm.isRevived);
    EXPECT_EQ(gm.remainingTick, 3);
    for (auto& tick : gm.helathTicksArrayAfterRevive) EXPECT_TRUE(tick->activeSelf());
    EXPECT_TRUE(Active("UI/HUD"));
    EXPECT_TRUE(Active("UI/Controls"));
    // The body is released before the vehicle is enabled and its engine started, the reverse of
    // how the stop began.
    EXPECT_EQ(VehicleOps(), (std::vector<std::string>{"kinematic false", "enabled true", "engine-start"}));
    // The failure music keeps playing.
    EXPECT_EQ(AudioOps("bg"), std::vector<std::string>{});

    RunFor(1);
    Hits(1);
    // The first hit after the revive hides the last tick again. This shows that the working list
    // was filled up in its original order; had it stayed short, a different tick or none would go.
    EXPECT_FALSE(gm.helathTicksArrayAfterRevive[2]->activeSelf());
    EXPECT_TRUE(gm.helathTicksArrayAfterRevive[1]->activeSelf());
    Hits(2);
    RunFor(5);
    EXPECT_TRUE(Active("UI/Revive"));
}

struct NoReviveCase {
    const char* name;
    // Whether a rewarded video can be loaded at all. The field below it decides whether watching
    // one earns the reward.
    bool fills;
    bool rewards;
};

class NoRevive : public LevelTest, public ::testing::WithParamInterface<NoReviveCase> {};

// Pressing yes is not enough to revive, as the reward has to arrive. Without a video, or with one
// that was not watched to its reward, the panel stays open and the player can try again or
// decline.
TEST_P(NoRevive, LeavesTheOfferOpen) {
    world_.fill["rewarded"] = GetParam().fills;
    world_.adsReward = GetParam().rewards;
    Boot();
    StartLevel();
    Hits(5);
    RunUntil([&] { return Active("UI/Revive"); });

    Press("ReviveYesBtn");
    RunFor(3);
    EXPECT_TRUE(Active("UI/Revive"));
    EXPECT_FALSE(Manager().isRevived);
    EXPECT_FALSE(Active("UI/HUD"));
}

INSTANTIATE_TEST_SUITE_P(Ads, NoRevive,
                         ::testing::Values(NoReviveCase{"NoVideoReady", false, true},
                                           NoReviveCase{"VideoNotWatched", true, false}),
                         ByName());

// The tick objects are only the display of the damage. With no template to copy there are none of
// them, yet the count still goes from 3 to 0, the offer comes and the revive restores 3.
TEST_F(LevelTest, WithoutATickTemplateHitsStillCountAndReviveWorks) {
    // Edits the scene data before it is loaded. The path depends on the controller being the first
    // component of the first object.
    Boot({}, 30, [](leveltest::Json& data) { data["objects"][0]["components"][0]["healthTickPrefab"] = nullptr; });
    Remote().vehicleDamageTickCount = 3;
    Remote().ShowGPLevelFailAd = 0;  // the ad manager's own error lines stay out
    StartLevel();
    EXPECT_EQ(Manager().totalTickCount, 3);
    EXPECT_TRUE(Manager().helathTicksArray.empty());

    Hits(3);
    RunUntil([&] { return Active("UI/Revive"); });
    Press("ReviveYesBtn");
    RunUntil([&] { return !Active("UI/Revive"); }, 3);
    EXPECT_EQ(Manager().remainingTick, 3);
    Hits(1);
    EXPECT_EQ(Manager().remainingTick, 2);
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Declining does not fail the level on the spot. The failure music starts over, the revive panel
// stays up for another 5 seconds, and then the fail panel replaces it and the event is logged. A
// stored 6 gives "LVL_FAILD_7".
TEST_F(LevelTest, DeclineShowsTheFailPanelAfterAnotherWait) {
    Boot();
    Remote().ShowGPLevelFailAd = 0;
    Remote().LevelReviveNoBtnAd = 0;
    SetPref("CurrentLevel", 6);
    StartLevel();
    Hits(5);
    RunUntil([&] { return Active("UI/Revive"); });
    ClearRecords();

    Press("ReviveNobtn");
    const double declined = Now();
    EXPECT_EQ(AudioOps("bg"), (std::vector<std::string>{"stop", "play failed"}));
    // Checked just before the wait ends: the old panel is still there and the new one is not, so
    // the swap happens in one go with no empty screen between them.
    RunFor(4.9);
    EXPECT_TRUE(Active("UI/Revive"));
    EXPECT_FALSE(Active("UI/Fail"));
    const double failed = RunUntil([&] { return Active("UI/Fail"); }, 1);
    EXPECT_NEAR(failed - declined, 5.0, kSlack);
    EXPECT_FALSE(Active("UI/Revive"));
    EXPECT_EQ(Events(), std::vector<std::string>{"LVL_FAILD_7"});
    EXPECT_TRUE(IntPrefs().empty());  // nothing is stored on failure
}

TEST_F(LevelTest, HitsDuringTheOfferCostNothing) {
    Boot();
    Remote().vehicleDamageTickCount = 3;
    StartLevel();
    Hits(3);
    // Waits longer than the half-second spacing between counted hits. The two hits below are
    // therefore ignored because the run has stopped, not because they came too soon.
    RunFor(0.6);
    Hits(2);  // the vehicle stands frozen: no second offer, no second ad placement
    EXPECT_EQ(Manager().remainingTick, 0);
    RunUntil([&] { return Active("UI/Revive"); });
    RunFor(6);  // past the ad-loading pause of the offer's interstitial
    EXPECT_EQ(AdOps({"ShowInterstitial"}).size(), 1u);
}

// The decline wins over a reward that arrives afterwards. Otherwise the late reward would bring
// back the HUD and release the vehicle while the fail sequence was running.
TEST_F(LevelTest, ARewardAfterDecliningRevivesNothing) {
    Boot();
    Remote().ShowGPLevelFailAd = 0;
    Remote().LevelReviveNoBtnAd = 0;
    StartLevel();
    Hits(5);
    RunUntil([&] { return Active("UI/Revive"); });
    Press("ReviveYesBtn");  // the video starts ...
    Press("ReviveNobtn");   // ... and the player declines before its reward arrives
    RunFor(6);
    EXPECT_FALSE(Manager().isRevived);
    EXPECT_TRUE(Active("UI/Fail"));
    EXPECT_FALSE(Active("UI/HUD"));
}

// The revive panel stays open for 5 seconds after a decline, so its buttons can still be pressed.
// The second decline must not start another sequence, and the late yes must not request a video.
TEST_F(LevelTest, DecliningTwiceFailsTheLevelOnce) {
    Boot();
    StartLevel();
    Hits(5);
    RunUntil([&] { return Active("UI/Revive"); });
    ClearRecords();
    Press("ReviveNobtn");
    RunFor(1);
    Press("ReviveNobtn");
    Press("ReviveYesBtn");  // too late: no video is shown for a failed level
    RunFor(10);
    EXPECT_EQ(Events(), std::vector<std::string>{"LVL_FAILD_1"});
    EXPECT_TRUE(AdOps({"ShowRewardedAd"}).empty());
}

struct FailAdCase {
    const char* name;
    int mrecOnFail, doubleBanner;
    std::vector<std::string> ops;  // from the offer to the fail panel
    bool mrecShown, bannerShown;   // with the fail panel
};

class FailPanelAd : public LevelTest, public ::testing::WithParamInterface<FailAdCase> {};

// Looks at the whole way from the last hit to the fail panel. The interstitials of the offer and
// of the decline are switched off, so a "ShowInterstitial" here would be an unasked one.
TEST_P(FailPanelAd, OfferAndFailPanelComeWithTheMrecWhereAsked) {
    const FailAdCase& c = GetParam();
    Boot();
    Remote().ShowBanner = 1;
    Remote().ShowGPLevelFailAd = 0;
    Remote().LevelReviveNoBtnAd = 0;
    Remote().ShowMrectBannerOnFail = c.mrecOnFail;
    Remote().ShowDoublebanner = c.doubleBanner;
    StartLevel();
    ClearRecords();
    Hits(5);
    RunUntil([&] { return Active("UI/Revive"); });
    Press("ReviveNobtn");
    RunUntil([&] { return Active("UI/Fail"); });

    EXPECT_EQ(AdOps({"ShowInterstitial", "HideBanner", "ShowMRec"}), c.ops);
    // The operations tell what was requested along the way, while these two shared flags tell what
    // is up once the fail panel is shown.
    EXPECT_EQ(AdsManagerWrapper::isMRectAdCall, c.mrecShown);
    EXPECT_EQ(AdsManagerWrapper::isBannerAdCall, c.bannerShown);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, FailPanelAd,
    ::testing::Values(
        // The offer puts the MREC up; the fail panel only hides the banner again.
        FailAdCase{"MrecWithoutBanner", 1, 0, {"HideBanner", "ShowMRec", "HideBanner"}, true, false},
        FailAdCase{"MrecBesideTheBanner", 1, 1, {"ShowMRec"}, true, true},
        FailAdCase{"Nothing", 0, 0, {}, false, true}),
    ByName());

// ---- Pause, settings panel and leaving ----

TEST_F(LevelTest, PauseStopsTheVehicleAndTheMusicAndResumeRestartsThem) {
    Boot();
    Remote().ShowGPPauseAd = 0;
    // Without this key the level counts as the first ever and skips the sound setting stored on
    // the next line.
    SetPref("FirstPlay", 1);
    SetPref("GameSoundStatus", 1);
    StartLevel();
    ClearRecords();

    Press("OpenPausePanel");
    EXPECT_TRUE(Active("UI/Pause"));
    EXPECT_FALSE(Active("UI/HUD"));
    EXPECT_FALSE(Active("UI/Controls"));
    EXPECT_EQ(VehicleOps(), (std::vector<std::string>{"engine-stop", "kinematic true"}));
    EXPECT_EQ(AudioOps("bg"), std::vector<std::string>{"stop"});
    EXPECT_EQ(AudioOps("sfx"), std::vector<std::string>{"oneshot click"});
    EXPECT_EQ(Events(), std::vector<std::string>{"GP_PAUSED"});
    // Pausing does not slow time down. The vehicle is held by stopping its engine and making it
    // kinematic, so timers such as the ad-loading pause keep running behind the panel.
    EXPECT_EQ(engine_->timeScale(), 1.0);
    ClearRecords();

    Press("ClosePausePanel");
    EXPECT_FALSE(Active("UI/Pause"));
    EXPECT_TRUE(Active("UI/HUD"));
    EXPECT_TRUE(Active("UI/Controls"));
    EXPECT_EQ(VehicleOps(), (std::vector<std::string>{"kinematic false", "enabled true", "engine-start"}));
    EXPECT_EQ(AudioOps("bg"), (std::vector<std::string>{"stop", "play gameplay"}));
    EXPECT_EQ(AudioOps("sfx"), std::vector<std::string>{"oneshot click"});
}

struct PauseAdCase {
    const char* name;
    int pauseAd, mrecOnPause, doubleBanner;
    bool interstitialReady;
    // Three moments: right after the pause press, after the ad manager's loading panel has had its
    // time, and on resume. The first two lists grow from the same start, so the second repeats
    // what the first already held.
    std::vector<std::string> atOnce, afterAdLoading, onResume;
};

class PauseAd : public LevelTest, public ::testing::WithParamInterface<PauseAdCase> {};

// An interstitial delays everything that belongs to the pause, the large banner included, which
// comes only after it. Without an interstitial the large banner is placed at once.
TEST_P(PauseAd, PlacesTheInterstitialOrTheMrec) {
    const PauseAdCase& c = GetParam();
    // Both interstitial sources are set alike, so the one being asked cannot be covered for by the
    // other.
    world_.fill["inter1"] = world_.fill["inter2"] = c.interstitialReady;
    Boot();
    Remote().ShowBanner = 1;
    Remote().ShowGPPauseAd = c.pauseAd;
    Remote().ShowMrectBannerOnPause = c.mrecOnPause;
    Remote().ShowDoublebanner = c.doubleBanner;
    StartLevel();
    const std::vector<std::string> ops{"ShowInterstitial", "HideBanner", "ShowMRec", "HideMRec", "ShowBanner"};
    EXPECT_EQ(AdOps(ops), std::vector<std::string>{"ShowBanner"});  // the level asks for the banner
    ClearRecords();

    Press("OpenPausePanel");
    EXPECT_EQ(AdOps(ops), c.atOnce);
    RunFor(4.5);  // the ad manager's loading panel
    EXPECT_EQ(AdOps(ops), c.afterAdLoading);
    ClearRecords();

    Press("ClosePausePanel");
    EXPECT_EQ(AdOps(ops), c.onResume);
}

// Resuming asks for "HideMRec" in all five rows, even when nothing was put up. "ShowBanner"
// follows only where the pause had hidden the banner, so the two rows with an "HideBanner" step
// are the ones that restore it.
INSTANTIATE_TEST_SUITE_P(
    Switches, PauseAd,
    ::testing::Values(
        PauseAdCase{"InterstitialWithMrec", 1, 1, 0, true, {}, {"ShowInterstitial", "HideBanner", "ShowMRec"},
                    {"HideMRec", "ShowBanner"}},
        PauseAdCase{"PlainInterstitial", 1, 0, 0, true, {}, {"ShowInterstitial"}, {"HideMRec"}},
        PauseAdCase{"MrecAlone", 0, 1, 0, true, {"HideBanner", "ShowMRec"}, {"HideBanner", "ShowMRec"},
                    {"HideMRec", "ShowBanner"}},
        PauseAdCase{"MrecBesideTheBanner", 0, 1, 1, true, {"ShowMRec"}, {"ShowMRec"}, {"HideMRec"}},
        PauseAdCase{"NoInterstitialReady", 1, 0, 0, false, {}, {}, {"HideMRec"}}),
    ByName());

struct LeaveCase {
    const char* name;
    const char* op;
    // Points at the field of the remote record that controls the ad of this button, so one test
    // body can set a different switch in each row.
    int ServerGameData::*adSwitch;
    int on;
    bool completeFirst;
    // Equal to the 4 seconds of ad loading set in the test, or 0 when the button's switch is off
    // and the loading screen comes at once.
    double delay;
    int scene;
};

class LeaveLevel : public LevelTest, public ::testing::WithParamInterface<LeaveCase> {};

// The screen for the next scene must wait until the interstitial has had its pause. The ads for
// completion and pause are off, so the delay measured comes from the button alone.
TEST_P(LeaveLevel, LoadingScreenComesAfterTheInterstitialPause) {
    const LeaveCase& c = GetParam();
    Boot();
    Remote().ShowGPLevelCompleteAd = 0;
    Remote().ShowGPPauseAd = 0;
    Remote().TimeOfIntAdLoading = 4;
    Remote().*c.adSwitch = c.on;
    // Makes this a rewarded play, which gives "Home" a value to reset and sends "Continue" to the
    // menu, scene 1, and not to the next level.
    SetPref("RewardedLevel", 1);
    SetPref("JeepCar_0", 1);
    SetPref("JeepCar_1", 1);
    StartLevel();
    if (c.completeFirst) {
        Finish();
        RunUntil([&] { return Active("UI/Complete"); });
    } else {
        Press("OpenPausePanel");
    }
    ClearRecords();

    Press(c.op);
    const double pressed = Now();
    const double loading = RunUntil([&] { return Active("UI/Loading"); }, 6);
    EXPECT_NEAR(loading - pressed, c.delay, kSlack);
    EXPECT_EQ(Find("UI/Loading").GetComponent<FakeLoading>()->sceneIndex, c.scene);
    if (std::string(c.op) == "Home") {
        // A rewarded play ends on the way home.
        ASSERT_FALSE(IntPrefs().empty());
        // The reset comes before any other write of the button. If the key stayed at 1, the next
        // level would still count as a rewarded play and its completion would not be stored.
        EXPECT_EQ(IntPrefs().front(), (std::pair<std::string, int>{"RewardedLevel", 0}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, LeaveLevel,
    ::testing::Values(LeaveCase{"RestartWithAd", "Restart", &ServerGameData::ShowRestartBtnAd, 1, false, 4, 2},
                      LeaveCase{"RestartAtOnce", "Restart", &ServerGameData::ShowRestartBtnAd, 0, false, 0, 2},
                      LeaveCase{"HomeWithAd", "Home", &ServerGameData::ShowHomeBtnAd, 1, false, 4, 1},
                      LeaveCase{"HomeAtOnce", "Home", &ServerGameData::ShowHomeBtnAd, 0, false, 0, 1},
                      LeaveCase{"NextWithAd", "Continue", &ServerGameData::LevelComplete_NextAd, 1, true, 4, 1},
                      LeaveCase{"CompleteRestartWithAd", "LevelCompleteRestart", &ServerGameData::ShowRestartBtnAd, 1,
                                true, 4, 2}),
    ByName());

TEST_F(LevelTest, FirstSettingsOpenSwapsTheButtonsForGood) {
    Boot();
    StartLevel();
    ClearRecords();

    Press("OpenSettingPanel");
    EXPECT_TRUE(Active("UI/Settings"));
    EXPECT_FALSE(Active("UI/HUD/SettingFake"));
    EXPECT_TRUE(Active("UI/HUD/Setting"));
    EXPECT_TRUE(Active("UI/HUD"));  // the HUD stays, and no ad is placed
    EXPECT_EQ(VehicleOps(), (std::vector<std::string>{"engine-stop", "kinematic true"}));
    // This one write is what makes the swap last: the start at the end of the test reads it and
    // shows the ordinary button from the beginning.
    EXPECT_EQ(IntPrefs(), (PrefList{{"SettingOpened", 1}}));
    EXPECT_EQ(Events(), std::vector<std::string>{"GP_SETTING_PANEL_OPENED"});
    EXPECT_TRUE(OfKind("ad").empty());
    ClearRecords();

    Press("CloseSettingPanel");
    EXPECT_FALSE(Active("UI/Settings"));
    EXPECT_EQ(VehicleOps(), (std::vector<std::string>{"kinematic false", "enabled true", "engine-start"}));
    EXPECT_EQ(Events(), std::vector<std::string>{"GP_SETTING_PANEL_CLOSED"});

    StartLevel();
    EXPECT_TRUE(Active("UI/HUD/Setting"));
    EXPECT_FALSE(Active("UI/HUD/SettingFake"));
}

// ---- Buttons that leave a panel or the scene run once ----

// Where the run is when the button is pressed.
enum class Reach { Driving, Paused, Settings, Revive, Failed, Complete, Offer };

struct OnceCase {
    const char* name;
    Reach reach;
    const char* first;
    const char* second;
    double gap;  // seconds between the presses: 0 is two clicks in one frame
};

// Runs the same path twice, once with one press and once with two, and gives both runs in a form
// that can be compared line by line.
class PressedTwice : public LevelTest, public ::testing::WithParamInterface<OnceCase> {
protected:
    // Brings a started level to the place where the button can be pressed, using the same presses
    // and contacts a player would. The failed state passes through the revive offer, so the two
    // share their first steps.
    void ReachIt(Reach reach) {
        switch (reach) {
            case Reach::Driving: break;
            case Reach::Paused: Press("OpenPausePanel"); break;
            case Reach::Settings: Press("OpenSettingPanel"); break;
            case Reach::Revive:
            case Reach::Failed:
                Hits(5);
                RunUntil([&] { return Active("UI/Revive"); });
                if (reach == Reach::Failed) {
                    Press("ReviveNobtn");
                    RunUntil([&] { return Active("UI/Fail"); });
                }
                break;
            case Reach::Complete:
            case Reach::Offer:
                Finish();
                RunUntil([&] { return Active(reach == Reach::Offer ? "UI/GiveAway" : "UI/Complete"); });
                break;
        }
        RunFor(2);  // the placements of the way there settle
    }

    // Everything the game does from the first press on, stamped from that press.
    std::vector<std::string> Run(bool twice) {
        const OnceCase& c = GetParam();
        Boot();
        // The ad pause keeps the scene alive for 2 seconds after a leaving button. A second press
        // one second later therefore still reaches the old scene.
        Remote().TimeOfIntAdLoading = 2;
        Remote().LevelComplete_NextAd = 1;
        Remote().ShowRestartBtnAd = 1;
        Remote().ShowHomeBtnAd = 1;
        SetPref("CurrentLevel", 4);
        SetPref("JeepCar_0", 1);
        // Leaving "JeepCar_1" unowned keeps one vehicle available, and that is what makes the
        // offer appear.
        if (c.reach != Reach::Offer) SetPref("JeepCar_1", 1);  // no giveaway offer
        StartLevel();
        ReachIt(c.reach);
        ClearRecords();
        const double pressed = Now();
        Press(c.first);
        if (twice) {
            RunFor(c.gap);
            Press(c.second);
        }
        // Both runs last 12 seconds from the first press. With a gap of 1 the second press comes
        // at 1 second and 11 more follow, so neither record is longer just because of its timing.
        RunFor(12 - (twice ? c.gap : 0));
        std::vector<std::string> out = gametest::Relative(records_, pressed);
        // Each test calls this method twice, and ending the process here lets the next Boot begin
        // anew. The result is taken first, since it is built from the records of this run.
        gametest::EndProcess(engine_, sims_);
        return out;
    }
};

TEST_P(PressedTwice, DoesWhatOnePressDoes) {
    const std::vector<std::string> once = Run(false);
    const std::vector<std::string> twice = Run(true);
    // Guards the comparison below: two runs in which the button did nothing would match as well.
    ASSERT_FALSE(once.empty());
    EXPECT_EQ(gametest::FirstDifference(once, twice), "");
}

// Where the two names differ, the first press has to win. "LevelCompleteRestart" followed by
// "Continue" must still restart the played level, and "Restart" followed by "ClosePausePanel" must
// not set the vehicle going again. Gaps of 0 test clicks within one frame, gaps of 1 a click
// during the ad pause.
INSTANTIATE_TEST_SUITE_P(
    Buttons, PressedTwice,
    ::testing::Values(OnceCase{"CompleteRestartInOneFrame", Reach::Complete, "LevelCompleteRestart", "LevelCompleteRestart", 0},
                      OnceCase{"CompleteRestartBeforeTheSceneGoes", Reach::Complete, "LevelCompleteRestart",
                               "LevelCompleteRestart", 1},
                      OnceCase{"CompleteRestartThenNext", Reach::Complete, "LevelCompleteRestart", "Continue", 0},
                      OnceCase{"Next", Reach::Complete, "Continue", "Continue", 1},
                      OnceCase{"NextThenHome", Reach::Complete, "Continue", "Home", 0},
                      OnceCase{"RestartFromPause", Reach::Paused, "Restart", "Restart", 1},
                      OnceCase{"RestartThenResume", Reach::Paused, "Restart", "ClosePausePanel", 0},
                      OnceCase{"HomeFromPause", Reach::Paused, "Home", "Home", 0},
                      OnceCase{"RestartFromFail", Reach::Failed, "Restart", "Restart", 0},
                      OnceCase{"HomeFromFail", Reach::Failed, "Home", "Restart", 1},
                      OnceCase{"Resume", Reach::Paused, "ClosePausePanel", "ClosePausePanel", 0},
                      OnceCase{"Pause", Reach::Driving, "OpenPausePanel", "OpenPausePanel", 0},
                      OnceCase{"CloseSettings", Reach::Settings, "CloseSettingPanel", "CloseSettingPanel", 0},
                      OnceCase{"OpenSettings", Reach::Driving, "OpenSettingPanel", "OpenSettingPanel", 0},
                      OnceCase{"DeclineRevive", Reach::Revive, "ReviveNobtn", "ReviveNobtn", 0},
                      OnceCase{"CloseOffer", Reach::Offer, "CloseGiveAwayCarPanel", "CloseGiveAwayCarPanel", 0}),
    ByName());

// ---- Giveaway offer ----

TEST_F(LevelTest, NoOfferWhenEveryDrawableVehicleIsOwned) {
    Boot();
    Remote().ShowGPLevelCompleteAd = 0;
    SetPref("JeepCar_0", 1);
    SetPref("JeepCar_1", 1);  // the last template ("Cinder") is never offered
    StartLevel();
    Finish();
    RunUntil([&] { return Active("UI/Complete"); });
    EXPECT_EQ(Manager().giveAwayCar, -1);
    // The final state alone would miss a panel that opened and closed again, so this looks for the
    // moment it was switched on; -1 means there was none.
    EXPECT_EQ(SwitchedAt("UI/GiveAway", true), -1);
    for (auto& e : Events()) EXPECT_EQ(e.find("GIVEAWAY"), std::string::npos) << e;
}

TEST_F(LevelTest, TheStartingVehicleIsNeverOffered) {
    Boot();
    Remote().ShowGPLevelCompleteAd = 0;
    SetPref("JeepCar_1", 1);  // Pebble's key is never written: everyone owns it
    // A vehicle drawn by chance could be missed in a single completion, so the check is repeated
    // over six of them.
    for (int level = 0; level < 6; ++level) {
        StartLevel();
        Finish();
        RunUntil([&] { return Active("UI/Complete"); });
        EXPECT_EQ(Manager().giveAwayCar, -1) << "completion " << level;
    }
}

TEST_F(LevelTest, ThreeRewardsUnlockTheOfferedVehicle) {
    Boot();
    Remote().ShowGPLevelCompleteAd = 0;
    Remote().AdsToUnlockGiveAwayCar = 3;
    // Thistle is the only vehicle left to offer (Pebble is everyone's, Cinder is never offered).
    StartLevel();
    Finish();
    RunUntil([&] { return Active("UI/GiveAway"); });

    GameManager& gm = Manager();
    // An assertion, because the checks that follow use the offered vehicle and assume index 1,
    // "Thistle".
    ASSERT_EQ(gm.giveAwayCar, 1);
    EXPECT_FALSE(Active("UI/Complete"));
    EXPECT_TRUE(Active("Display"));
    engine::GameObject& shown = *gm.giveAwayCarObj.get();
    EXPECT_EQ(shown.name(), "Thistle(Clone)");
    EXPECT_EQ(shown.transform().parent(), &Find("Display").transform());
    // The offered vehicle is a copy of a drivable one. Being kinematic keeps it standing on the
    // display instead of falling.
    EXPECT_TRUE(shown.GetComponent<engine::Rigidbody>()->isKinematic);
    EXPECT_TRUE(Active("UI/GiveAway/Watch"));
    EXPECT_EQ(TextAt("UI/GiveAway/Watched"), "0");
    EXPECT_EQ(TextAt("UI/GiveAway/Total"), "3");
    EXPECT_EQ(TextAt("UI/GiveAway/Description"), "");
    EXPECT_EQ(TextAt("UI/GiveAway/Heading"), "FREE VEHICLE");
    EXPECT_EQ(AudioOps("bg").back(), "stop");  // the completion music ends

    // Each reward raises the count by one, and the third unlocks the vehicle. Waiting for the
    // count, and not for a fixed time, keeps a press from coming before the previous reward has
    // been counted.
    for (int watched = 1; watched <= 3; ++watched) {
        Press("WatchAdToGiveAwayUnlock");
        RunUntil([&] { return gm.watchedAds == watched; }, 3);
        EXPECT_EQ(TextAt("UI/GiveAway/Watched"), std::to_string(watched));
        RunFor(1);  // the next video loads
    }
    std::vector<std::string> counter;
    for (auto& r : OfKind("text"))
        if (r.fields["path"] == "UI/GiveAway/Watched") counter.push_back(r.fields["value"]);
    // The text is set once for each value, starting at "0" when the panel opens. A repeated or
    // skipped entry would mean that a reward was counted twice or not shown.
    EXPECT_EQ(counter, (std::vector<std::string>{"0", "1", "2", "3"}));

    EXPECT_EQ(Pref("JeepCar_1"), 1);
    // Unlocking also selects the vehicle, so the next level start spawns it.
    EXPECT_EQ(Pref("currentCarIndex"), 1);
    EXPECT_EQ(TextAt("UI/GiveAway/Heading"), "CONGRATULATIONS!!");
    EXPECT_EQ(TextAt("UI/GiveAway/Description"), "NEW VEHICLE UNLOCKED");
    EXPECT_FALSE(Active("UI/GiveAway/Watch"));
    EXPECT_TRUE(Active("UI/GiveAway"));  // open until the player closes it
    EXPECT_TRUE(Contains(AudioOps("sfx"), "oneshot unlock"));
    const auto events = Events();
    EXPECT_EQ(CountOf(events, "GIVEAWAY_AD_BTN_CLICKED"), 3);
    EXPECT_EQ(events.back(), "Thistle(Clone)_GA_UNL");

    Press("CloseGiveAwayCarPanel");
    EXPECT_FALSE(Active("UI/GiveAway"));
    EXPECT_FALSE(Active("Display"));
    EXPECT_TRUE(Active("UI/Complete"));
    // Closing sets the stored count of watched videos back to 0, so the next offer starts from the
    // beginning.
    EXPECT_EQ(IntPrefs().back(), (std::pair<std::string, int>{"JeepCarWatchedAds", 0}));
    EXPECT_EQ(Events().back(), "GIVEAWAY_PANEL_CLOSED");
}

TEST_F(LevelTest, NoVideoCountsNothing) {
    world_.fill["rewarded"] = false;
    Boot();
    Remote().ShowGPLevelCompleteAd = 0;
    StartLevel();
    Finish();
    RunUntil([&] { return Active("UI/GiveAway"); });
    ClearRecords();

    Press("WatchAdToGiveAwayUnlock");
    RunFor(3);
    EXPECT_EQ(Manager().watchedAds, 0);
    EXPECT_TRUE(Active("UI/GiveAway/Watch"));
    // The click is logged whether or not a video could be shown.
    EXPECT_EQ(Events(), std::vector<std::string>{"GIVEAWAY_AD_BTN_CLICKED"});
}

TEST_F(LevelTest, ZeroVideosUnlockAndCloseAtOnce) {
    Boot();
    Remote().ShowGPLevelCompleteAd = 0;
    Remote().AdsToUnlockGiveAwayCar = 0;
    SetPref("JeepCar_0", 1);  // only Thistle is left to offer
    StartLevel();
    Finish();
    // Placed after the finish, so the writes and events of the completion itself stay out of the
    // exact lists below.
    ClearRecords();
    RunUntil([&] { return Active("UI/Complete"); });

    // With nothing to watch, the unlock and the closing both happen while the panel is still being
    // opened. That is why the opened event comes last, after the closed one.
    EXPECT_EQ(Events(), (std::vector<std::string>{"Thistle(Clone)_GA_UNL", "GIVEAWAY_PANEL_CLOSED",
                                                  "GIVEAWAY_PANEL_OPENED"}));
    EXPECT_FALSE(Active("UI/GiveAway"));
    EXPECT_EQ(IntPrefs(), (PrefList{{"JeepCar_1", 1}, {"currentCarIndex", 1}, {"JeepCarWatchedAds", 0}}));

    // The next level start spawns the unlocked vehicle.
    StartLevel();
    EXPECT_EQ(Manager().currentCar->name(), "Thistle(Clone)");
}

// Unlike zero, a negative count does not unlock during opening: the panel stays up with its watch
// button. The first press then unlocks the vehicle without requesting a video, since the count
// watched is already past the target.
TEST_F(LevelTest, NegativeVideoCountUnlocksOnTheFirstPress) {
    Boot();
    Remote().ShowGPLevelCompleteAd = 0;
    Remote().AdsToUnlockGiveAwayCar = -1;
    StartLevel();
    Finish();
    RunUntil([&] { return Active("UI/GiveAway"); });
    EXPECT_TRUE(Active("UI/GiveAway/Watch"));
    ClearRecords();

    Press("WatchAdToGiveAwayUnlock");
    EXPECT_TRUE(OfKind("ad").empty());
    EXPECT_FALSE(Active("UI/GiveAway/Watch"));
    EXPECT_EQ(Pref("JeepCar_" + std::to_string(Manager().giveAwayCar)), 1);
}

// Covers the fallbacks of the offer when there is no remote record: two videos to watch, and the
// plain 5-second wait with no pause for an ad.
TEST_F(LevelTest, WithoutTheRecordTwoVideosAreNeeded) {
    Cast cast;
    cast.remote = false;
    Boot(cast);
    StartLevel();
    Finish();
    const double contact = Now();
    const double offered = RunUntil([&] { return Active("UI/GiveAway"); });
    EXPECT_NEAR(offered - contact, 5.0, kSlack);  // no ad pause without the record
    EXPECT_EQ(TextAt("UI/GiveAway/Total"), "2");
}

// ---- The authored level scene ----

class LevelScene : public LevelTest {
protected:
    void LoadRealScene() {
        engine::EngineConfig cfg;
        // Two empty scenes take the first build indices, so the authored scene sits at 2, the
        // index that the restart button loads.
        auto empty = [](engine::Engine&, engine::Scene&) { return true; };
        cfg.buildScenes = {empty, empty, engine::SceneFromFile(scenes::AssetsDir() / "scenes" / "level.json")};
        engine_ = std::make_unique<engine::Engine>(std::move(cfg));
        // Set up before the launch, so an error raised while the scene is being read is caught
        // too.
        gametest::CollectErrors(*engine_, errors_);
        ASSERT_TRUE(engine_->Launch());
        ASSERT_TRUE(engine_->LoadScene(2));
        ASSERT_TRUE(errors_.empty()) << errors_.front();
    }
};

// No frame is stepped after loading, so this sees the scene as it was authored, with the level
// roots still inactive and no level chosen.
TEST_F(LevelScene, HoldsThirtyLevelsAndTheSixVehicles) {
    LoadRealScene();
    GameManager& gm = Manager();

    ASSERT_EQ(gm.levelsData.size(), 30u);
    std::set<std::string> layouts;
    for (auto& rootRef : gm.levelsData) {
        engine::GameObject& root = *rootRef.get();
        EXPECT_FALSE(root.activeSelf()) << root.name();
        EXPECT_EQ(root.transform().parent(), nullptr);
        const LevelData& level = *root.GetComponent<LevelData>();
        ASSERT_TRUE(level.startPosition.alive() && level.endPosition.alive()) << root.name();
        // One layout in each landscape, named after its mode.
        int landscapes = 0;
        for (auto& group : root.children()) {
            // A landscape is recognised by its route component; other children of a level root are
            // passed over.
            if (!group->GetComponent<LevelRoute>()) continue;
            ++landscapes;
            int obstacles = 0;
            std::string layout;
            for (auto& child : group->children())
                if (child->CompareTag("Obstacle")) {
                    const engine::Collider* collider = child->GetComponent<engine::Collider>();
                    ASSERT_NE(collider, nullptr) << child->Path();
                    EXPECT_FALSE(collider->isTrigger) << child->Path() << " is solid";
                    ++obstacles;
                    const engine::Vec3 p = child->transform().localPosition();
                    // The obstacles' x and z positions become one text that stands for the layout.
                    // Two landscapes with obstacles at the same places in the same order give the
                    // same text.
                    layout += std::to_string(p.x) + "," + std::to_string(p.z) + ";";
                }
            EXPECT_GE(obstacles, 3) << group->Path();
            layouts.insert(layout);
        }
        EXPECT_EQ(landscapes, 3) << root.name();
    }
    // Thirty levels with three landscapes each make 90 layouts. The set drops duplicates, so
    // reaching 90 proves that no two are alike.
    EXPECT_EQ(layouts.size(), 90u) << "every level has its own layout in each landscape";

    const std::vector<std::string> names{"Pebble", "Thistle", "Cinder", "Boulder", "Gravel", "Granite"};
    ASSERT_EQ(gm.carPrefabs.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const engine::GameObject& car = *gm.carPrefabs[i].get();
        EXPECT_EQ(car.name(), names[i]);
        EXPECT_TRUE(car.CompareTag("Player")) << car.name();
        EXPECT_NE(car.GetComponent<vehicle::VehicleController>(), nullptr) << car.name();
        EXPECT_NE(car.GetComponent<engine::Rigidbody>(), nullptr) << car.name();
        EXPECT_NE(car.GetComponent<PlayerObstacleCollision>(), nullptr) << car.name();
        ASSERT_NE(car.GetComponent<engine::Collider>(), nullptr) << car.name();
        // A solid chassis: obstacles stop it, and it raises a contact with each one it meets.
        EXPECT_FALSE(car.GetComponent<engine::Collider>()->isTrigger) << car.name();
        // Compares addresses: the controller must refer to the template itself, which it copies at
        // a level start, and not to a vehicle placed in the scene.
        EXPECT_EQ(engine_->activeScene()->FindTemplate(names[i]), &car) << "a template, not a scene object";
    }

    EXPECT_EQ(gm.levelCompleteTime, 5.0f);
    EXPECT_EQ(gm.levelFailedTime, 5.0f);
    EXPECT_TRUE(gm.vibrateOnCollision);
    // Searching backwards from position 0 can only match at the very beginning, so a result of 0
    // means that the link starts with this prefix.
    EXPECT_EQ(gm.ospreyCpLink.rfind("https://", 0), 0u);
    EXPECT_EQ(gm.wrenCpLink.rfind("https://", 0), 0u);
    EXPECT_NE(gm.ospreyCpLink, gm.wrenCpLink);
    EXPECT_NE(gm.levelEndTrigger->GetComponent<CompleteLevelOnCollision>(), nullptr);
    EXPECT_TRUE(gm.levelEndTrigger->GetComponent<engine::Collider>()->isTrigger);
    EXPECT_TRUE(gm.healthTickPrefab.alive());
    EXPECT_TRUE(gm.healthTickParent.alive());
    EXPECT_TRUE(gm.currentCarCamera.alive());
    EXPECT_GE(gm.levelCompleteParticle.size(), 1u);
    for (auto& p : gm.levelCompleteParticle) EXPECT_TRUE(p.alive());
    // The panels must start switched off, because the controller opens each one at its moment and
    // the tests treat an active panel as one that was opened.
    for (auto* panel : {&gm.levelPausePanel, &gm.settingPanel, &gm.levelRevivePanel, &gm.levelFailPanel,
                        &gm.levelCompletePanel, &gm.giveAwayCarPanel, &gm.loadingScreen, &gm.settingButtonFake})
        EXPECT_FALSE((*panel)->activeSelf()) << (*panel)->Path();
    EXPECT_EQ(gm.giveAwayPanelHeadingText->text(), "FREE VEHICLE");

    const FakeLoading& loading = *gm.loadingScreen->GetComponent<FakeLoading>();
    EXPECT_EQ(loading.LoadingNumber, 3);
    EXPECT_FALSE(loading.loadNextScene);
    EXPECT_EQ(loading.loadNextSceneTime, 2.0f);
    EXPECT_EQ(loading.loadingFillTime, 2.0f);
    EXPECT_FALSE(loading.ShowRectBanner);
    EXPECT_FALSE(loading.showOpenAd);
    EXPECT_FALSE(loading.changeAudio);
    EXPECT_GE(loading.loadingTips.size(), 3u);

    // The settings component applies the stored steering choice from the level's start.
    bool settingsActive = false;
    // Looks at the whole parent chain, since a component on an active object below an inactive one
    // would not run.
    engine_->ForEachObject([&](engine::GameObject& g) {
        if (g.GetComponent<GamePlaySettings>()) settingsActive = g.activeInHierarchy();
    });
    EXPECT_TRUE(settingsActive);
}

// A button names its target component and operation as text, so a misspelled one would go
// unnoticed until it was pressed. This resolves each of them and then compares what every panel
// offers with a full list.
TEST_F(LevelScene, EveryButtonReachesAnOperationOfItsTarget) {
    LoadRealScene();
    // What each panel offers, as the press commands of a scenario name them.
    std::map<std::string, std::multiset<std::string>> byPanel;
    engine_->ForEachObject([&](engine::GameObject& g) {
        const engine::Button* button = g.GetComponent<engine::Button>();
        if (!button) return;
        const std::string path = g.Path();
        // Keeps the first two parts of the path: "Canvas/HUD/Setting" becomes "Canvas/HUD". A path
        // with only two parts has no second slash and is kept whole.
        const std::string panel = path.substr(0, path.find('/', path.find('/') + 1));
        for (const auto& b : button->onClick) {
            SCOPED_TRACE(path + " -> " + b.op);
            ASSERT_TRUE(b.target.alive());
            const engine::Component* target = nullptr;
            for (auto& c : b.target->components())
                if (c->TypeName() == b.component) target = c.get();
            ASSERT_NE(target, nullptr) << "no " << b.component << " on " << b.target->Path();
            ASSERT_TRUE(target->HasOp(b.op));
            // An operation that takes a number must have one in the scene, and the others must
            // have none, so an argument cannot be silently ignored.
            if (target->OpArgKind(b.op) == engine::Component::ArgKind::Int) EXPECT_FALSE(b.arg.empty());
            else EXPECT_TRUE(b.arg.empty());
            byPanel[panel].insert(b.arg.empty() ? b.op : b.op + " " + b.arg);
        }
    });
    using Ops = std::multiset<std::string>;
    EXPECT_EQ(byPanel["Canvas/HUD"], (Ops{"OpenPausePanel", "OpenSettingPanel", "OpenSettingPanel"}));
    EXPECT_EQ(byPanel["Canvas/PausePanel"], (Ops{"ClosePausePanel", "Restart", "Home"}));
    // The five buttons of the settings, its close button, and the ghost's toggle beside them.
    EXPECT_EQ(byPanel["Canvas/SettingPanel"],
              (Ops{"SetMobileControls 0", "SetMobileControls 1", "SetMobileControls 2", "ChangeSoundState",
                   "ChangeVibrateState", "CloseSettingPanel", "ChangeGhostState"}));
    EXPECT_EQ(byPanel["Canvas/RevivePanel"], (Ops{"ReviveYesBtn", "ReviveNobtn"}));
    EXPECT_EQ(byPanel["Canvas/FailPanel"], (Ops{"Restart", "Home"}));
    EXPECT_EQ(byPanel["Canvas/LevelCompletePanel"],
              (Ops{"Continue", "LevelCompleteRestart", "Home", "OspreyCp", "WrenCp"}));
    EXPECT_EQ(byPanel["Canvas/GiveAwayPanel"], (Ops{"WatchAdToGiveAwayUnlock", "CloseGiveAwayCarPanel"}));
    // The seven panels above are non-empty, so a count of 7 means that no button sits anywhere
    // else.
    EXPECT_EQ(byPanel.size(), 7u);
}

// Runs the controller on the authored scene for a single frame with nothing stored and no
// singletons set up. The defaults must be enough for a playable start: first level, first vehicle,
// three ticks and no error line.
TEST_F(LevelScene, FirstFrameSetsUpTheFirstLevel) {
    LoadRealScene();
    engine_->Step();
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    GameManager& gm = Manager();
    EXPECT_TRUE(gm.levelsData[0]->activeSelf());
    EXPECT_EQ(gm.currentCar->name(), "Pebble(Clone)");
    const engine::Vec3 start = gm.currentLevel->startPosition->position();
    EXPECT_NEAR(gm.currentCar->transform().position().y, start.y + 0.5f, 5e-3);  // and one frame of falling
    EXPECT_EQ(gm.healthTickParent->childCount(), 3);  // no remote record in this run
    EXPECT_EQ(gm.levelText->text(), "LEVEL 1");
}

}  // namespace
