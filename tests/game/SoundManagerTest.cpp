// The sound singleton: the music source restarts on every track change, the effects source
// only fires one-shots, volumes are never its business, and a later copy goes away.
#include <gtest/gtest.h>

#include "SingletonsTestKit.h"
#include "engine/Audio.h"

namespace {

using namespace singletons_test;

// Lists the audio records made since the mark as "source op clip", dropping every other kind. The
// clip is added only when the record carries one that is not null, so a start reads "bg play menu"
// and a stop just "bg stop".
std::vector<std::string> AudioOps(const World& w, std::size_t mark) {
    std::vector<std::string> out;
    for (const auto& r : w.Since(mark)) {
        if (r.kind != "audio") continue;
        std::string op = r.fields["source"].get<std::string>() + " " + r.fields["op"].get<std::string>();
        if (r.fields.contains("clip") && !r.fields["clip"].is_null()) {
            // Appended in two steps: GCC 12 warns falsely (-Wrestrict) on " " + string&& here.
            op += ' ';
            op += r.fields["clip"].get<std::string>();
        }
        out.push_back(op);
    }
    return out;
}

TEST(SoundManager, CreationPlaysNothingAndSetsNoVolume) {
    World w;
    w.Launch();
    w.Frames(2);
    // Of reads the whole trace from the moment the world was built, so a sound during launch would
    // fail this too.
    EXPECT_TRUE(w.Of("audio").empty());
    EXPECT_FALSE(w.Sound().bgAudioSource->isPlaying());
}

TEST(SoundManager, ATrackAlwaysStartsFromTheBeginningAlsoWhenItIsAlreadyPlaying) {
    World w;
    w.Launch();
    SoundManager& s = w.Sound();
    // Marked after launch, so the list below holds only what the three calls cause.
    const auto mark = w.Mark();
    s.PlayCustomBgMusic(s.mmAudio);
    s.PlayCustomBgMusic(s.mmAudio);
    s.PlayCustomBgMusic(s.gpAudio);
    // Each call stops the source and then plays. The first does so with nothing playing and the
    // second with the same clip, so three calls make six records.
    EXPECT_EQ(AudioOps(w, mark), (std::vector<std::string>{"bg stop", "bg play menu", "bg stop", "bg play menu",
                                                           "bg stop", "bg play gameplay"}));
    EXPECT_EQ(s.bgAudioSource->clip, s.gpAudio);
    EXPECT_TRUE(s.bgAudioSource->isPlaying());
}

TEST(SoundManager, NoTrackLeavesTheMusicStopped) {
    World w;
    w.Launch();
    SoundManager& s = w.Sound();
    s.PlayCustomBgMusic(s.mmAudio);
    const auto mark = w.Mark();
    // A null track still stops the current one; only the play is skipped, hence a single record.
    s.PlayCustomBgMusic(nullptr);
    EXPECT_EQ(AudioOps(w, mark), std::vector<std::string>{"bg stop"});
    EXPECT_FALSE(s.bgAudioSource->isPlaying());
}

TEST(SoundManager, EffectsAreOneShotsThatLeaveTheMusicAndEveryVolumeAlone) {
    World w;
    w.Launch();
    SoundManager& s = w.Sound();
    s.PlayCustomBgMusic(s.mmAudio);
    // The level's mute applies to the music source only.
    s.bgAudioSource->SetVolume(0.001f);
    // Marked after the menu track and the mute, so neither shows up in the expected list.
    const auto mark = w.Mark();
    s.PlayButtonSfx();
    s.PlayCustomClip(s.carUnlockAudio);
    // A null clip is dropped without a record, so these three effect calls count as two one-shots.
    s.PlayCustomClip(nullptr);
    s.PlayCustomBgMusic(s.gpAudio);
    EXPECT_EQ(AudioOps(w, mark), (std::vector<std::string>{"sfx oneshot click", "sfx oneshot unlock", "bg stop",
                                                           "bg play gameplay"}));
    EXPECT_EQ(s.sfxAudioSource->oneShots(), 2);
    EXPECT_FLOAT_EQ(s.bgAudioSource->volume(), 0.001f);  // a new track stays muted
    // Nothing in this test touches the effects volume, so this is the value the source had at
    // launch.
    EXPECT_FLOAT_EQ(s.sfxAudioSource->volume(), 0.8f);
}

TEST(SoundManager, ButtonsReachTheClickAndTheMusicStopByName) {
    World w;
    w.Launch();
    SoundManager& s = w.Sound();
    s.PlayCustomBgMusic(s.mmAudio);
    const auto mark = w.Mark();
    // The methods are found by a string, so renaming one would still compile; the returned true is
    // what shows that the name is still known.
    EXPECT_TRUE(s.CallOp("PlayButtonSfx"));
    EXPECT_TRUE(s.CallOp("StopBgMusic"));
    EXPECT_EQ(AudioOps(w, mark), (std::vector<std::string>{"sfx oneshot click", "bg stop"}));
}

TEST(SoundManager, ASecondCopyDestroysItselfAndTheCurrentTrackPlaysOn) {
    World w;
    w.Launch();
    SoundManager* first = &w.Sound();
    first->PlayCustomBgMusic(first->mmAudio);
    // Scene 1 is the empty next scene and scene 0 is the first one again, whose load brings a
    // second Sound object. The raw pointer stays usable only because the original outlives both
    // changes.
    w.engine->LoadScene(1);
    w.engine->LoadScene(0);
    w.Frames(1);
    EXPECT_EQ(SoundManager::Instance.get(), first);
    // The survivor is not a root of the reloaded scene, so a Sound found here would be the copy.
    EXPECT_EQ(w.engine->activeScene()->FindRoot("Sound"), nullptr);
    EXPECT_TRUE(first->bgAudioSource->isPlaying());
    EXPECT_EQ(first->bgAudioSource->clip, first->mmAudio);
}

TEST(SoundManager, TheTwoSourcesAndSevenClipsAreAuthored) {
    // The comparison covers order as well as names, so moving, renaming or adding an authored
    // field fails here.
    EXPECT_EQ(AuthoredFieldNames<SoundManager>(),
              (std::vector<std::string>{"bgAudioSource", "sfxAudioSource", "splashAudio", "mmAudio", "gpAudio",
                                        "buttonPressAudio", "levelCompleteAudio", "levelFailedAudio",
                                        "carUnlockAudio"}));
}

}  // namespace
