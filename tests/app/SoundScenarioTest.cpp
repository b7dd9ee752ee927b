// `sim --audio` on the real scenes: the file is the run's length in game time and leaves
// the trace as it was; music, clicks and the engine are heard where the game plays them,
// and the sound switch mutes the music alone.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "AudioKit.h"
#include "TraceKit.h"
#include "app/Sim.h"

namespace {

using audiokit::Rms;

class SoundScenario : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "dustline-sound-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs the script with its sound mixed into a file; the samples, or an empty Wav.
    audiokit::Wav Run(const std::string& script, tracekit::Run* result = nullptr) {
        app::SimOptions o;
        o.script = script;
        o.audio = dir_ / ("run" + std::to_string(runs_++) + ".wav");
        tracekit::Run r = tracekit::Simulate(o);
        EXPECT_EQ(r.exitCode, 0) << r.error;
        if (result) *result = std::move(r);
        return audiokit::ReadWav(o.audio);
    }

    double Loudness(const audiokit::Wav& w, double from, double to) { return Rms(w.samples, from, to, 32768.0); }

    std::filesystem::path dir_;
    int runs_ = 0;
};

// A returning player in the first level (its first play keeps the menu's track on).
const std::string kToFirstLevel = R"(pref-int UserConsent 1
launch
wait 11
press SwitchToCarSelectionFromMainMenu
wait 3
press SetmodelID
wait 3
press-mode Offroad
wait 3
press-level 0
wait 8
)";

TEST_F(SoundScenario, TheFileIsStereo16BitOfTheRunsLengthTheSameEachTimeAndTheTraceIsUnchanged) {
    const std::string script = "launch\nwait 1.5\nrelaunch\nwait 1\n";
    tracekit::Run with, again;
    const audiokit::Wav w = Run(script, &with);
    ASSERT_TRUE(w.ok) << "a whole RIFF file whose sizes match its length";
    EXPECT_EQ(w.format, 1);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.bits, 16);
    // Game time goes on across the relaunch: 2.5 s of it, to the trace's last stamp.
    EXPECT_EQ(with.records.back()["t"].get<double>(), 2.5);
    EXPECT_EQ(w.samples.size(), 2u * 110250u);

    EXPECT_EQ(Run(script, &again).bytes, w.bytes);
    EXPECT_EQ(tracekit::RunScript(script).records, with.records) << "listening changes nothing the game does";
}

TEST_F(SoundScenario, TheLoadingTrackTheMenuTrackAndTheClicksAreHeard) {
    tracekit::Run r;
    const audiokit::Wav w = Run(kToFirstLevel + "dump\n", &r);
    ASSERT_TRUE(w.ok);
    // Each stretch starts a little after the request that set it going.
    EXPECT_GT(Loudness(w, 1, 9), 0.01) << "the loading screen's track";
    EXPECT_GT(Loudness(w, 12, 25), 0.01) << "the menu's track";
    EXPECT_GT(Loudness(w, 27, 29), 0.01) << "the menu's track in the first level, with the engine";
    // A click stands out of the music: the 60 ms after the showroom press against the 60 ms before.
    EXPECT_GT(Loudness(w, 11.0, 11.06), 1.2 * Loudness(w, 10.9, 10.96));
}

TEST_F(SoundScenario, TheSoundSwitchMutesOnlyTheMusicTheEngineAndTheClicksPlayOnAlsoInTheMenu) {
    // In the level the player mutes, drives on, pauses (a click), goes home and, in the
    // menu, opens the showroom (a click).
    const std::string script = kToFirstLevel + R"(press OpenSettingPanel
wait 1
press ChangeSoundState
wait 2
press CloseSettingPanel
wait 2
press OpenPausePanel
wait 1
press Home
wait 10
press SwitchToCarSelectionFromMainMenu
wait 1
)";
    const audiokit::Wav muted = Run(script);
    // The same run with the sound left on.
    std::string loudScript = script;
    loudScript.erase(loudScript.find("press ChangeSoundState\n"), 23);
    const audiokit::Wav loud = Run(loudScript);
    ASSERT_TRUE(muted.ok && loud.ok);

    // 29 s the switch (the vehicle stands, its engine off, while the panel is open); 31 s the
    // engine starts again; 33 s the pause click; after 36 s the menu; 44 s the showroom click.
    struct Stretch {
        const char* what;
        double from, to;
        bool music;  // only the music sounds here
    };
    for (const Stretch s : {Stretch{"the music in the settings panel", 29.1, 30.9, true},
                            Stretch{"the engine", 31.1, 32.9, false},
                            Stretch{"the pause click", 33.0, 33.06, false},
                            Stretch{"the menu track", 40, 44, true},
                            Stretch{"the showroom click in the menu", 44.0, 44.06, false}}) {
        EXPECT_GT(Loudness(loud, s.from, s.to), 0.005) << s.what << " with the sound on";
        if (s.music)
            EXPECT_LT(Loudness(muted, s.from, s.to), 0.0003) << s.what << " with the sound off";
        else
            EXPECT_GT(Loudness(muted, s.from, s.to), 0.005) << s.what << " with the sound off";
    }
    // The menu's track plays on at the muted volume (the menu start stores the switch as on
    // but leaves the volume alone): inaudible, but there.
    EXPECT_GT(Loudness(muted, 40, 44), 0.0);
}

TEST_F(SoundScenario, AFileThatCannotBeWrittenFailsTheRun) {
    app::SimOptions o;
    o.script = "launch\nwait 1\n";
    o.audio = dir_ / "no-such-dir" / "out.wav";
    const app::SimResult r = app::RunSim(o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.error.find("audio"), std::string::npos) << r.error;
}

}  // namespace
