// The in-level settings panel on the level scene in miniature: the stored steering choice
// at start-up, the steering buttons, the music and vibration switches.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/Scripts/GamePlaySettings.h"
#include "tests/game/GameManagerTestKit.h"
#include "vehicle/VehicleController.h"

namespace {

using leveltest::Cast;
using leveltest::LevelTest;

// Stands for a key that was never written. It has to lie outside the values the cases store, and
// -1 is one of them.
constexpr int kAbsent = -1000;

// Turns the case's own name into the test's suffix, so a failure reads as "Wheel" and not as an
// index. gtest needs these names unique and free of spaces.
struct ByName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& p) const {
        return p.param.name;
    }
};

class SettingsTest : public LevelTest {
protected:
    // The look of the three steering buttons: touch, wheel, tilt.
    std::vector<std::string> Sprites() {
        // The result keeps the order of the paths, so index 0 is touch, 1 wheel and 2 tilt,
        // matching the stored values 0, 1 and 2. A button without a sprite gives "none", which
        // fails the comparison instead of crashing.
        std::vector<std::string> names;
        for (const char* path : {"UI/Settings/Touch", "UI/Settings/Wheel", "UI/Settings/Gyro"}) {
            const auto& sprite = Find(path).GetComponent<engine::Image>()->sprite;
            names.push_back(sprite ? sprite->name : "none");
        }
        return names;
    }
    std::vector<std::string> Controls() const {
        // Keeps the operations that begin with "controls " and cuts off those nine characters:
        // "controls wheel" becomes "wheel".
        std::vector<std::string> kinds;
        for (auto& op : VehicleOps())
            if (op.rfind("controls ", 0) == 0) kinds.push_back(op.substr(9));
        return kinds;
    }
    std::vector<int> ControlWrites() const {
        // Holds writes made by the game, in order. The test's own SetPref does not show up here:
        // the "Unknown" case stores 3 and still expects an empty list.
        std::vector<int> values;
        for (auto& [key, value] : IntPrefs())
            if (key == "currentControls") values.push_back(value);
        return values;
    }
};

// One stored value and what the level start must make of it. An empty `events` or `writes` means
// that nothing may be logged or written, not that the check is skipped.
struct SteeringCase {
    const char* name;
    int stored;
    const char* kind;
    std::vector<std::string> sprites;
    std::vector<std::string> events;
    std::vector<int> writes;
};

class StoredSteering : public SettingsTest, public ::testing::WithParamInterface<SteeringCase> {};

TEST_P(StoredSteering, IsAppliedWhenTheLevelStarts) {
    const SteeringCase& c = GetParam();
    Boot();
    // The value goes in after Boot and before StartLevel, because the choice is read as the level
    // starts. For kAbsent the key stays unwritten.
    if (c.stored != kAbsent) SetPref("currentControls", c.stored);
    StartLevel();

    // The list must hold exactly one entry, so applying a default first and the stored choice
    // after it would fail.
    EXPECT_EQ(Controls(), std::vector<std::string>{c.kind});
    EXPECT_EQ(vehicle::KindName(vehicle::MobileControls::Current()), std::string(c.kind));
    EXPECT_EQ(Sprites(), c.sprites);
    // Level start may log other events too, so only the steering ones are compared.
    std::vector<std::string> steeringEvents;
    for (auto& e : Events())
        if (e.find("CONTROLS_SELECTED") != std::string::npos) steeringEvents.push_back(e);
    EXPECT_EQ(steeringEvents, c.events);
    EXPECT_EQ(ControlWrites(), c.writes);
}

// A known choice is written back even when it is unchanged: "Wheel" stores 1 and expects one write
// of 1. "Absent" counts as touch and writes 0, so the key exists from then on.
INSTANTIATE_TEST_SUITE_P(
    Stored, StoredSteering,
    ::testing::Values(
        SteeringCase{"Absent", kAbsent, "touch", {"selected", "normal", "normal"}, {"TOUCH_CONTROLS_SELECTED"}, {0}},
        SteeringCase{"Wheel", 1, "wheel", {"normal", "selected", "normal"}, {"WHEEL_CONTROLS_SELECTED"}, {1}},
        SteeringCase{"Tilt", 2, "gyro", {"normal", "normal", "selected"}, {"GYRO_CONTROLS_SELECTED"}, {2}},
        // An option we do not know falls back to touch buttons and leaves the key alone.
        SteeringCase{"Unknown", 3, "touch", {"selected", "normal", "normal"}, {}, {}},
        SteeringCase{"Negative", -1, "touch", {"selected", "normal", "normal"}, {}, {}}),
    ByName());

TEST_F(SettingsTest, SteeringButtonsSwitchTheControls) {
    Boot();
    StartLevel();
    // Drops what the level start recorded, its write of 0 among it, so the lists below hold the
    // button press alone.
    ClearRecords();

    ASSERT_TRUE(Settings().CallOp("SetMobileControls", "1"));
    EXPECT_EQ(Controls(), std::vector<std::string>{"wheel"});
    EXPECT_EQ(Sprites(), (std::vector<std::string>{"normal", "selected", "normal"}));
    EXPECT_EQ(ControlWrites(), std::vector<int>{1});
    EXPECT_EQ(Events(), std::vector<std::string>{"WHEEL_CONTROLS_SELECTED"});

    // The records are not cleared between the two presses, so this one is checked by the sprites
    // and the stored value instead of by the lists.
    ASSERT_TRUE(Settings().CallOp("SetMobileControls", "0"));
    EXPECT_EQ(Sprites(), (std::vector<std::string>{"selected", "normal", "normal"}));
    EXPECT_EQ(Pref("currentControls"), 0);
}

TEST_F(SettingsTest, WithoutAnalyticsTheChoiceIsStillAppliedAndStored) {
    Cast cast;
    cast.analytics = false;
    Boot(cast);
    SetPref("currentControls", 2);
    StartLevel();
    EXPECT_EQ(Controls(), std::vector<std::string>{"gyro"});
    EXPECT_EQ(ControlWrites(), std::vector<int>{2});
    // No event of any sort may appear, not just no steering event.
    EXPECT_TRUE(OfKind("event").empty());
}

TEST_F(SettingsTest, MusicSwitchMutesAtAThousandthAndRestores) {
    Boot();
    // With FirstPlay stored the level is not the first ever, so the stored switches count.
    SetPref("FirstPlay", 1);
    SetPref("GameSoundStatus", 1);
    StartLevel();
    EXPECT_TRUE(Settings().canSound);
    EXPECT_EQ(TextAt("UI/Settings/SoundLine"), "");
    ClearRecords();

    ASSERT_TRUE(Settings().CallOp("ChangeSoundState"));
    EXPECT_FLOAT_EQ(Music().volume(), 0.001f);
    EXPECT_TRUE(Music().isPlaying());  // the track keeps its place
    EXPECT_EQ(TextAt("UI/Settings/SoundLine"), "/");
    ASSERT_TRUE(Settings().CallOp("ChangeSoundState"));
    EXPECT_FLOAT_EQ(Music().volume(), 1.0f);
    EXPECT_EQ(TextAt("UI/Settings/SoundLine"), "");
    // Each press stores the new state at once: 0 for the mute, then 1 for the restore.
    EXPECT_EQ(IntPrefs(), (std::vector<std::pair<std::string, int>>{{"GameSoundStatus", 0}, {"GameSoundStatus", 1}}));
    // Two volume changes are all the music channel may see; a stop, pause or replay would add an
    // entry.
    EXPECT_EQ(AudioOps("bg"), (std::vector<std::string>{"volume 0.001", "volume 1.0"}));
}

TEST_F(SettingsTest, ALevelStartedMutedUnmutesOnTheFirstPress) {
    Boot();
    SetPref("FirstPlay", 1);
    SetPref("GameSoundStatus", 0);
    StartLevel();
    EXPECT_FALSE(Settings().canSound);
    EXPECT_EQ(TextAt("UI/Settings/SoundLine"), "/");
    EXPECT_FLOAT_EQ(Music().volume(), 0.001f);

    // The switch has to start from the stored state. Had it begun as "on", this press would mute
    // again and a second one would be needed.
    ASSERT_TRUE(Settings().CallOp("ChangeSoundState"));
    EXPECT_FLOAT_EQ(Music().volume(), 1.0f);
    EXPECT_EQ(Pref("GameSoundStatus"), 1);
}

TEST_F(SettingsTest, WithoutTheSoundManagerTheMusicSwitchOnlyFlips) {
    Cast cast;
    cast.sound = false;
    Boot(cast);
    StartLevel();
    // Mark and flag are read before the press and compared with afterwards, so the test does not
    // depend on how they start without a sound manager.
    const std::string mark = TextAt("UI/Settings/SoundLine");
    const bool before = Settings().canSound;
    ClearRecords();

    ASSERT_TRUE(Settings().CallOp("ChangeSoundState"));
    EXPECT_EQ(Settings().canSound, !before);
    EXPECT_EQ(TextAt("UI/Settings/SoundLine"), mark);
    EXPECT_TRUE(IntPrefs().empty());
}

TEST_F(SettingsTest, VibrationSwitchReachesTheNextHit) {
    Boot();
    StartLevel();  // the first level ever: vibration keeps the scene's default, on
    EXPECT_TRUE(Settings().canVibrate);
    EXPECT_EQ(TextAt("UI/Settings/VibrateLine"), "");
    ClearRecords();

    ASSERT_TRUE(Settings().CallOp("ChangeVibrateState"));
    EXPECT_FALSE(Manager().vibrateOnCollision);
    EXPECT_EQ(TextAt("UI/Settings/VibrateLine"), "/");
    EXPECT_EQ(IntPrefs(), (std::vector<std::pair<std::string, int>>{{"GameVibrateStatus", 0}}));
    // The hit comes after the switch is off and must add nothing. The count runs on through the
    // test, so the 1 expected at the end belongs to the second hit alone.
    Hits(1);
    EXPECT_EQ(Device().vibrations(), 0);

    ASSERT_TRUE(Settings().CallOp("ChangeVibrateState"));
    EXPECT_TRUE(Manager().vibrateOnCollision);
    EXPECT_EQ(TextAt("UI/Settings/VibrateLine"), "");
    EXPECT_EQ(Pref("GameVibrateStatus"), 1);
    Hits(1);
    EXPECT_EQ(Device().vibrations(), 1);
}

TEST_F(SettingsTest, StoredVibrationOffShowsTheMarkFromTheSecondLevelOn) {
    Boot();
    // Both keys are needed: on a first level the stored 0 would give way to the scene's default,
    // which is on.
    SetPref("FirstPlay", 1);
    SetPref("GameVibrateStatus", 0);
    StartLevel();
    EXPECT_FALSE(Settings().canVibrate);
    EXPECT_EQ(TextAt("UI/Settings/VibrateLine"), "/");
}

}  // namespace
