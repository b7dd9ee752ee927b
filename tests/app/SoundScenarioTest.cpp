// `sim --audio` on the real scenes: the file is the run's length in game time and leaves
// the trace as it was; music, clicks and the engine are heard where the game plays them,
// and the sound switch mutes the music alone; each landscape has its own track, the engine
// flat out stays within 3 dB of the music, nothing clips, and the music goes on from the
// finish to the next level.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioKit.h"
#include "TraceKit.h"
#include "app/commands/Sim.h"
#include "app/audio/Clips.h"
#include "app/audio/Limiter.h"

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

// A returning player who owns every vehicle (so no giveaway offer stops the music) and has
// played before (so the level starts its own track) opens level 1 of a mode.
std::string LevelOf(const std::string& mode) {
    std::string script = "pref-int UserConsent 1\npref-int FirstPlay 1\npref-int GlobalMode_Hills 1\npref-int GlobalMode_Desert 1\n";
    for (int i = 1; i <= 5; ++i) script += "pref-int JeepCar_" + std::to_string(i) + " 1\n";
    return script + "launch\nwait 11\npress SwitchToCarSelectionFromMainMenu\nwait 3\npress SetmodelID\nwait 3\npress-mode " + mode +
           "\nwait 3\npress-level 0\nwait 10\n";
}

// The loudest sample of the file, as a share of full scale.
double Peak(const audiokit::Wav& w) {
    int peak = 0;
    for (std::int16_t s : w.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak / 32768.0;
}

// The correlation of a stretch of the file's left channel with a clip from `offset` frames in.
double Likeness(const std::vector<double>& heard, const app::audio::ClipData& clip, std::size_t offset) {
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < heard.size() && offset + i < clip.frames(); ++i) {
        const double y = clip.At(2 * (offset + i));
        sxy += heard[i] * y;
        sxx += heard[i] * heard[i];
        syy += y * y;
    }
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

TEST_F(SoundScenario, EachLandscapePlaysItsOwnTrackAndTheEngineFlatOutStaysWithin3dBOfTheMusic) {
    const std::vector<std::string> modes = {"Offroad", "Hills", "Desert"};
    for (std::size_t m = 0; m < modes.size(); ++m) {
        // The same run with the music on and muted: the engine alone, and the music alone as
        // the difference of the two. The panel is opened and closed in both.
        auto script = [&](bool mute) {
            return LevelOf(modes[m]) + "press OpenSettingPanel\nwait 0.5\n" + (mute ? "press ChangeSoundState\n" : "") +
                   "wait 0.5\npress CloseSettingPanel\nwait 1\ndrive 1 0\nwait 5\n";
        };
        tracekit::Run loudRun;
        const audiokit::Wav loud = Run(script(false), &loudRun), muted = Run(script(true));
        ASSERT_TRUE(loud.ok && muted.ok) << modes[m];
        ASSERT_EQ(loud.samples.size(), muted.samples.size());
        std::vector<float> music(loud.samples.size());
        for (std::size_t i = 0; i < music.size(); ++i) music[i] = static_cast<float>(loud.samples[i] - muted.samples[i]) / 32768.0f;

        // Flat out, from a second after the throttle opens (at 32 s) to the end.
        const double engine = Loudness(muted, 33, 37), tune = Rms(music, 33, 37);
        EXPECT_GT(engine, 0.02) << modes[m] << ": the engine is heard";
        EXPECT_GT(tune, 0.03) << modes[m] << ": the music is heard";
        EXPECT_LE(20 * std::log10(engine / tune), 3.0) << modes[m] << ": engine " << engine << " against music " << tune;
        EXPECT_LE(Peak(loud), app::audio::Limiter::kCeiling + 1e-4) << modes[m] << ": nothing clips";

        // The music heard is the landscape's arrangement, from where the level started it.
        double started = -1;
        for (const auto& rec : tracekit::OfKind(loudRun, "audio"))
            if (rec["op"] == "play" && rec["clip"] == "gameplay_music") started = rec["f"].get<double>() / 60;  // exact, unlike "t"
        ASSERT_GT(started, 0) << modes[m];
        std::vector<double> heard;
        for (std::size_t i = static_cast<std::size_t>(33.0 * audiokit::kRate); i < static_cast<std::size_t>(34.0 * audiokit::kRate); ++i)
            heard.push_back(music[2 * i]);
        const auto into = static_cast<std::size_t>(std::lround((33.0 - started) * audiokit::kRate)) - (app::audio::Limiter::kLookahead - 1);
        for (std::size_t other = 0; other < modes.size(); ++other) {
            const double like = Likeness(heard, *app::audio::ClipBank::Shared().Get(app::audio::GameplayMusicFor(static_cast<int>(other))), into);
            if (other == m)
                EXPECT_GT(like, 0.99) << modes[m];
            else
                EXPECT_LT(like, 0.5) << modes[m] << " against the arrangement of " << modes[other];
        }
    }
}

TEST_F(SoundScenario, FromTheFinishToTheNextLevelTheMusicNeverStopsForMoreThan3s) {
    // The finish (30 s), the completion jingle and its bed, the panel (at 39 s), next, the
    // loading screen, and the next level's track.
    tracekit::Run r;
    const audiokit::Wav w = Run(LevelOf("Offroad") + "finish\nwait 10\npress Continue\nwait 10\n", &r);
    ASSERT_TRUE(w.ok);
    int levelTracks = 0;
    for (const auto& rec : tracekit::OfKind(r, "audio")) levelTracks += rec["op"] == "play" && rec["clip"] == "gameplay_music";
    EXPECT_EQ(levelTracks, 2) << "the next level started its track";
    EXPECT_LT(audiokit::LongestSilence(w.samples, 30, 50, -50, 32768.0), 3.0);
    EXPECT_LE(Peak(w), app::audio::Limiter::kCeiling + 1e-4) << "nothing clips";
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
