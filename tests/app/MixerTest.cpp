// The mixer on scenes made by hand: it follows the sources' plays, stops and one-shots,
// leaves the effects and the vehicle alone whatever the music's volume, and voices the
// vehicle's engine, tyres and thumps from its telemetry.
#include <gtest/gtest.h>

#include <vector>

#include "AudioKit.h"
#include "app/audio/Mixer.h"

namespace {

using app::audio::AudioScene;
using app::audio::ClipBank;
using app::audio::Mixer;
using app::audio::SourceView;
using app::audio::VehicleView;
using audiokit::PitchHz;
using audiokit::Rms;

ClipBank& Bank() {
    static ClipBank bank;
    return bank;
}

// Renders `seconds` of sound after applying the scene (once).
std::vector<float> Hear(Mixer& m, const AudioScene& scene, double seconds) {
    m.Apply(scene);
    std::vector<float> out(static_cast<std::size_t>(seconds * audiokit::kRate) * 2);
    m.Render(out.data(), out.size() / 2);
    return out;
}

SourceView Music(unsigned plays, bool playing = true, float volume = 1) {
    SourceView s;
    s.id = 1;
    s.clip = Bank().Get("menu_music");
    s.loop = true;
    s.music = true;
    s.playing = playing;
    s.plays = plays;
    s.volume = volume;
    return s;
}

SourceView Effects(std::vector<int> shots) {
    SourceView s;
    s.id = 2;
    for (int n : shots) s.shots.push_back({n, Bank().Get("button_press")});
    return s;
}

AudioScene Scene(std::vector<SourceView> sources, VehicleView vehicle = {}) {
    AudioScene a;
    a.sources = std::move(sources);
    a.vehicle = vehicle;
    return a;
}

VehicleView Engine(float rpm, float throttle, int gear = 1) {
    VehicleView v;
    v.present = v.running = true;
    v.rpm = rpm;
    v.throttle = throttle;
    v.gear = gear;
    return v;
}

TEST(Mixer, EveryPlayStartsTheClipFromTheBeginningAndAStopOrAGoneSourceEndsIt) {
    Mixer fresh;
    const auto start = Hear(fresh, Scene({Music(1)}), 0.3);

    Mixer m;
    Hear(m, Scene({Music(1)}), 0.5);
    Hear(m, Scene({Music(1)}), 0.5);  // the same play goes on
    const auto again = Hear(m, Scene({Music(2)}), 0.3);
    // After the old track's 10 ms fade the new play is the clip from its first sample.
    for (std::size_t i = static_cast<std::size_t>(0.02 * audiokit::kRate) * 2; i < again.size(); ++i)
        ASSERT_NEAR(again[i], start[i], 1e-6) << "sample " << i;

    EXPECT_LT(Rms(Hear(m, Scene({Music(2, false)}), 0.2), 0.02, 0.2), 1e-6) << "stopped";
    Hear(m, Scene({Music(3)}), 0.1);
    EXPECT_LT(Rms(Hear(m, Scene({}), 0.2), 0.02, 0.2), 1e-6) << "the source is gone";
    EXPECT_EQ(m.voices(), 0u);
}

TEST(Mixer, EachOneShotIsItsOwnVoiceAndSoundsOnce) {
    Mixer m;
    Hear(m, Scene({Effects({1, 2})}), 0.01);
    EXPECT_EQ(m.voices(), 2u) << "two clicks in one frame overlap";
    Hear(m, Scene({Effects({1, 2})}), 0.01);
    EXPECT_EQ(m.voices(), 2u) << "a shot already heard is not fired again";
    Hear(m, Scene({Effects({1, 2, 3})}), 0.01);
    EXPECT_EQ(m.voices(), 3u);
    EXPECT_LT(Rms(Hear(m, Scene({Effects({1, 2, 3})}), 0.3), 0.2, 0.3), 1e-6) << "a click ends by itself";
}

TEST(Mixer, TheMutedMusicLeavesTheEffectsAndTheVehicleAtTheirOwnVolume) {
    // The sound switch sets the music's volume and nothing else: a click and the engine sound
    // the same over the muted music as with no music at all.
    const VehicleView idle = Engine(850, 0);
    struct Case {
        const char* what;
        std::vector<SourceView> sources;
        VehicleView vehicle;
    };
    const Case cases[] = {{"a click", {Effects({1})}, {}}, {"the engine", {}, idle}};
    for (const Case& c : cases) {
        Mixer alone, overMuted;
        std::vector<SourceView> withMusic = c.sources;
        withMusic.push_back(Music(1, true, 0.001f));
        const double a = Rms(Hear(alone, Scene(c.sources, c.vehicle), 0.05), 0.0, 0.05);
        const double b = Rms(Hear(overMuted, Scene(withMusic, c.vehicle), 0.05), 0.0, 0.05);
        EXPECT_GT(a, 0.01) << c.what;
        EXPECT_NEAR(b / a, 1.0, 0.02) << c.what;
    }
    // The music plays on at the volume the game set, a thousand times softer.
    Mixer loud, muted;
    const double full = Rms(Hear(loud, Scene({Music(1)}), 2.0), 0.0, 2.0);
    const double soft = Rms(Hear(muted, Scene({Music(1, true, 0.001f)}), 2.0), 0.0, 2.0);
    EXPECT_NEAR(soft / full, 0.001, 0.0001);
}

TEST(VehicleSound, TheEnginesPitchFollowsItsRpmAndItsLoudnessTheThrottle) {
    struct Case {
        float rpm;
        float throttle;
    };
    double lastHz = 0;
    for (const Case c : {Case{0, 0}, Case{850, 0}, Case{2400, 0.5f}, Case{5000, 1}}) {
        Mixer m;
        const auto out = Hear(m, Scene({}, Engine(c.rpm, c.throttle)), 0.8);
        // Four cylinders, four strokes: two firings a revolution; a stopped crank idles.
        const double expected = std::max(c.rpm, 850.0f) / 30.0;
        const double hz = PitchHz(out, 0.5, 0.62, 20, 400);
        EXPECT_NEAR(hz, expected, expected * 0.03) << c.rpm << " rpm";
        EXPECT_GE(hz, lastHz);
        lastHz = hz;
    }
    Mixer idle, open;
    EXPECT_GT(Rms(Hear(open, Scene({}, Engine(850, 1)), 0.6), 0.3, 0.6),
              1.5 * Rms(Hear(idle, Scene({}, Engine(850, 0)), 0.6), 0.3, 0.6));
    Mixer stopped;
    VehicleView off = Engine(850, 0);
    off.running = false;
    EXPECT_EQ(Rms(Hear(stopped, Scene({}, off), 0.3), 0.0, 0.3), 0.0) << "an engine that is off is silent";
}

TEST(VehicleSound, AGearChangeDipsTheEngineAndTheRevsFall) {
    Mixer m;
    const auto before = Hear(m, Scene({}, Engine(5200, 1, 2)), 0.5);
    const auto after = Hear(m, Scene({}, Engine(3600, 1, 3)), 0.5);
    EXPECT_LT(Rms(after, 0.02, 0.1), 0.7 * Rms(before, 0.4, 0.5)) << "the dip of the change";
    EXPECT_NEAR(PitchHz(after, 0.35, 0.47, 20, 400), 3600 / 30.0, 4.0) << "the next gear's revs";
}

TEST(VehicleSound, TyresRustleOnTheGroundAndCrunchOnLooseSandAndLandingsAndHitsThump) {
    auto rolling = [](float grip, int wheels) {
        VehicleView v;
        v.present = true;
        v.speed = 12;
        v.grip = grip;
        v.wheelsTouching = wheels;
        return v;
    };
    Mixer air, track, sand;
    const double inAir = Rms(Hear(air, Scene({}, rolling(1, 0)), 0.4), 0.2, 0.4);
    const double onTrack = Rms(Hear(track, Scene({}, rolling(1, 4)), 0.4), 0.2, 0.4);
    const double onSand = Rms(Hear(sand, Scene({}, rolling(0.5f, 4)), 0.4), 0.2, 0.4);
    EXPECT_EQ(inAir, 0.0);
    EXPECT_GT(onTrack, 0.005);
    EXPECT_GT(onSand, 2 * onTrack);

    for (const char* what : {"landing", "impact"}) {
        Mixer m;
        VehicleView v;
        v.present = true;
        Hear(m, Scene({}, v), 0.1);  // the counts the vehicle arrived with are no thumps
        (std::string(what) == "landing" ? v.landings : v.impacts) = 1;
        EXPECT_GT(Rms(Hear(m, Scene({}, v), 0.2), 0.0, 0.1), 0.05) << what;
    }
}

}  // namespace
