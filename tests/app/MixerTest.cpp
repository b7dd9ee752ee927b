// The mixer on scenes made by hand: it follows the sources' plays, stops and one-shots,
// leaves the effects and the vehicle alone whatever the music's volume, and voices the
// vehicle's engine, tyres and thumps from its telemetry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioKit.h"
#include "app/audio/Limiter.h"
#include "app/audio/Mixer.h"

namespace {

using app::audio::AudioScene;
using app::audio::ClipBank;
using app::audio::Mixer;
using app::audio::SourceView;
using app::audio::VehicleView;
using audiokit::PitchHz;
using audiokit::Rms;

// One bank serves the tests in this file: it is built at the first call and lives until the
// program exits, so it outlasts the mixers that play its clips.
ClipBank& Bank() {
    static ClipBank bank;
    return bank;
}

// Renders `seconds` of sound after applying the scene (once).
std::vector<float> Hear(Mixer& m, const AudioScene& scene, double seconds) {
    m.Apply(scene);
    // The frame count is cut to a whole number before it is doubled for the two interleaved
    // channels, so a frame is not split. Render takes frames, hence size / 2.
    std::vector<float> out(static_cast<std::size_t>(seconds * audiokit::kRate) * 2);
    m.Render(out.data(), out.size() / 2);
    return out;
}

// The id stays 1, so scenes applied one after another describe the same source. `plays` is what
// tells a new play from the one going on: a higher number starts the clip again, the same number
// leaves it running.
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

// The id differs from the music's, so both fit in one scene. The numbers identify the shots: a
// number already seen on this source stays quiet, a new one fires.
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

// Speed, slip and wheels keep their defaults, so what is heard is the engine. The same view with
// `running` cleared has to render exact silence below.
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
    // The reference comes from a mixer with no past, so it holds the clip from its first sample
    // with no fade of an older voice in it.
    const auto start = Hear(fresh, Scene({Music(1)}), 0.3);

    Mixer m;
    Hear(m, Scene({Music(1)}), 0.5);
    Hear(m, Scene({Music(1)}), 0.5);  // the same play goes on
    const auto again = Hear(m, Scene({Music(2)}), 0.3);
    // After the old track's 10 ms fade the new play is the clip from its first sample.
    for (std::size_t i = static_cast<std::size_t>(0.02 * audiokit::kRate) * 2; i < again.size(); ++i)
        ASSERT_NEAR(again[i], start[i], 1e-6) << "sample " << i;

    // The play count is unchanged and just `playing` is cleared, so this is a stop and not a new
    // play. The measurement starts at 20 ms to leave out the fade.
    EXPECT_LT(Rms(Hear(m, Scene({Music(2, false)}), 0.2), 0.02, 0.2), 1e-6) << "stopped";
    // The music has to sound again first, otherwise dropping the source would have nothing to end.
    Hear(m, Scene({Music(3)}), 0.1);
    EXPECT_LT(Rms(Hear(m, Scene({}), 0.2), 0.02, 0.2), 1e-6) << "the source is gone";
    // Silence alone would not show that the voice was given up; a finished voice still held would
    // go on counting here.
    EXPECT_EQ(m.voices(), 0u);
}

TEST(Mixer, EachOneShotIsItsOwnVoiceAndSoundsOnce) {
    Mixer m;
    // Ten milliseconds are shorter than a click, so the earlier shots are still sounding when the
    // voices are counted.
    Hear(m, Scene({Effects({1, 2})}), 0.01);
    EXPECT_EQ(m.voices(), 2u) << "two clicks in one frame overlap";
    Hear(m, Scene({Effects({1, 2})}), 0.01);
    EXPECT_EQ(m.voices(), 2u) << "a shot already heard is not fired again";
    // The list repeats the old shots next to the new one, and just number 3 adds a voice: 2 + 1 =
    // 3.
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
    // Each case has a single sound in it, a click without a vehicle or an engine without sources,
    // so the music is the one difference between the two mixers.
    const Case cases[] = {{"a click", {Effects({1})}, {}}, {"the engine", {}, idle}};
    for (const Case& c : cases) {
        Mixer alone, overMuted;
        std::vector<SourceView> withMusic = c.sources;
        withMusic.push_back(Music(1, true, 0.001f));
        const double a = Rms(Hear(alone, Scene(c.sources, c.vehicle), 0.05), 0.0, 0.05);
        const double b = Rms(Hear(overMuted, Scene(withMusic, c.vehicle), 0.05), 0.0, 0.05);
        // This floor gives the ratio below a meaning: two nearly silent renders could agree
        // without proving anything.
        EXPECT_GT(a, 0.003) << c.what;
        // A ratio fits both sounds whatever their level. Two percent leaves room for the faint
        // music mixed in, but not for a volume applied to the whole mix.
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
    // The expected pitches are 28.3, 28.3, 80 and 166.7 Hz. The cases must stay in rising order,
    // because each pitch is compared with the one before.
    for (const Case c : {Case{0, 0}, Case{850, 0}, Case{2400, 0.5f}, Case{5000, 1}}) {
        Mixer m;
        const auto out = Hear(m, Scene({}, Engine(c.rpm, c.throttle)), 0.8);
        // Four cylinders, four strokes: two firings a revolution; a stopped crank idles.
        const double expected = std::max(c.rpm, 850.0f) / 30.0;
        // At 28.3 Hz a period is about 35 ms, so the 120 ms window holds more than three of them.
        const double hz = PitchHz(out, 0.5, 0.62, 20, 400);
        EXPECT_NEAR(hz, expected, expected * 0.03) << c.rpm << " rpm";
        // Equality is allowed because 0 and 850 rpm both sound at 850 / 30 Hz.
        EXPECT_GE(hz, lastHz);
        lastHz = hz;
    }
    // Both engines turn at 850 rpm, so the difference in loudness comes from the throttle.
    Mixer idle, open;
    EXPECT_GT(Rms(Hear(open, Scene({}, Engine(850, 1)), 0.6), 0.3, 0.6),
              1.5 * Rms(Hear(idle, Scene({}, Engine(850, 0)), 0.6), 0.3, 0.6));
    Mixer stopped;
    VehicleView off = Engine(850, 0);
    off.running = false;
    // The vehicle is still present, and the check is for exactly zero: an engine that is off adds
    // nothing, not just something quiet.
    EXPECT_EQ(Rms(Hear(stopped, Scene({}, off), 0.3), 0.0, 0.3), 0.0) << "an engine that is off is silent";
}

TEST(VehicleSound, AGearChangeDipsTheEngineAndTheRevsFall) {
    Mixer m;
    const auto before = Hear(m, Scene({}, Engine(5200, 1, 2)), 0.5);
    // The same mixer goes on, so it sees gear 2 become gear 3. The throttle stays at 1 and cannot
    // explain the drop in loudness.
    const auto after = Hear(m, Scene({}, Engine(3600, 1, 3)), 0.5);
    EXPECT_LT(Rms(after, 0.02, 0.1), 0.7 * Rms(before, 0.4, 0.5)) << "the dip of the change";
    // The late window gives the pitch time to settle. It must lie within 4 Hz of 120 Hz, far from
    // the 173.3 Hz of 5200 rpm.
    EXPECT_NEAR(PitchHz(after, 0.35, 0.47, 20, 400), 3600 / 30.0, 4.0) << "the next gear's revs";
}

TEST(VehicleSound, TyresRollLowAndCrunchLouderAndBrighterAsTheySlipNeverAHiss) {
    // `running` is not set, so the tyres are heard without an engine; the exact zero with no wheel
    // touching confirms it.
    auto rolling = [](float grip, float slip, int wheels = 4) {
        VehicleView v;
        v.present = true;
        v.speed = 12;
        v.grip = grip;
        v.slip = slip;
        v.wheelsTouching = wheels;
        return v;
    };
    Mixer air;
    EXPECT_EQ(Rms(Hear(air, Scene({}, rolling(1, 0, 0)), 0.4), 0.2, 0.4), 0.0) << "in the air";
    struct Case {
        const char* what;
        float grip, slip;
    };
    // The order matters: each case must be at least as bright as the one before and over 15%
    // louder, so the last is more than 1.5 times as loud as the first.
    const Case cases[] = {{"rolling on the track", 1, 0}, {"sliding a little", 1, 0.4f}, {"sliding hard", 1, 0.9f},
                          {"on loose sand, sliding hard", 0.5f, 0.9f}};
    double lastRms = 0, lastCentre = 0;
    for (const Case& c : cases) {
        Mixer m;
        const auto out = Hear(m, Scene({}, rolling(c.grip, c.slip)), 1.5);
        const double rms = Rms(out, 0.5, 1.5), centre = audiokit::CentroidHz(out, 0.5, 1.5);
        EXPECT_GT(rms, lastRms * 1.15) << c.what << ": louder";
        EXPECT_GE(centre, lastCentre) << c.what << ": brighter";
        EXPECT_LT(audiokit::BandShare(out, 0.5, 1.5, 8000, 1e9), 0.01) << c.what << ": band-limited";
        lastRms = rms;
        lastCentre = centre;
    }
    // The steps above are relative and would also hold for sounds too faint to hear, so the last
    // one gets a floor.
    EXPECT_GT(lastRms, 0.01);
}

TEST(VehicleSound, LandingsAndHitsThumpWithMostOfTheirEnergyBelow500Hz) {
    for (const char* what : {"landing", "impact"}) {
        Mixer m;
        VehicleView v;
        v.present = true;
        // This first scene sets the starting counts, here zero. Without it the count of 1 below
        // would be taken as the vehicle's past and stay silent.
        Hear(m, Scene({}, v), 0.1);  // the counts the vehicle arrived with are no thumps
        (std::string(what) == "landing" ? v.landings : v.impacts) = 1;
        const auto out = Hear(m, Scene({}, v), 0.6);
        EXPECT_GT(Rms(out, 0.0, 0.1), 0.05) << what;
        EXPECT_GT(audiokit::BandShare(out, 0.0, 0.6, 0, 500), 0.8) << what;
        EXPECT_LT(audiokit::BandShare(out, 0.0, 0.6, 8000, 1e9), 0.002) << what << ": no click";
    }
}

TEST(Limiter, NoSampleLeavesOverTheCeilingAndQuietSoundPassesUnchangedOnlyDelayed) {
    using app::audio::Limiter;
    // The delay in frames; sample indexes below use twice as much, since the channels are
    // interleaved.
    constexpr std::size_t kDelay = Limiter::kLookahead - 1;
    auto tone = [](float amp, std::size_t frames, std::size_t silentFirst = 0) {
        std::vector<float> s(2 * frames, 0.0f);
        // The phase runs from frame 0 even when the start is silent. With 5000 silent frames the
        // tone enters at sin(250), about -0.97, so it jumps from nothing to nearly full height.
        for (std::size_t i = silentFirst; i < frames; ++i) s[2 * i] = s[2 * i + 1] = amp * std::sin(0.05f * static_cast<float>(i));
        return s;
    };
    struct Case {
        const char* what;
        std::vector<float> in;
    };
    // The spike's index counts samples, so 9000 is the left channel of frame 4500.
    const Case cases[] = {{"a loud tone", tone(3, 20000)}, {"a loud tone after silence", tone(8, 20000, 5000)},
                          {"a single spike", [] { std::vector<float> s(20000, 0.0f); s[9000] = 50; return s; }()}};
    for (const Case& c : cases) {
        std::vector<float> out = c.in;
        Limiter l;
        l.Process(out.data(), out.size() / 2);
        float peak = 0;
        for (float v : out) peak = std::max(peak, std::fabs(v));
        // The small factor allows for float rounding in the gain.
        EXPECT_LE(peak, Limiter::kCeiling * 1.0001f) << c.what;
        EXPECT_GT(peak, 0.8f * Limiter::kCeiling) << c.what << ": turned down, not off";
    }
    const std::vector<float> quiet = tone(0.5f, 5000);
    std::vector<float> out = quiet;
    Limiter l;
    l.Process(out.data(), 2000);  // in two calls, as the mixer's blocks come
    // 2000 stereo frames are 4000 samples, so the second call starts there with the remaining 3000
    // frames. The delay line has to carry over between the calls for the exact comparison below to
    // hold.
    l.Process(out.data() + 4000, 3000);
    for (std::size_t i = 2 * kDelay; i < out.size(); ++i) ASSERT_EQ(out[i], quiet[i - 2 * kDelay]) << i;
    std::vector<float> broken = {std::nanf(""), 0.2f, INFINITY, -0.2f};
    // The silence pushes the bad frames through the delay: frames 0 and 1 come out at kDelay and
    // kDelay + 1, the last two of the buffer.
    broken.resize(2 * (kDelay + 2), 0.0f);
    // The limiter still holds the end of the quiet tone, which would otherwise come out first.
    l.Reset();
    l.Process(broken.data(), broken.size() / 2);
    for (float v : broken) EXPECT_TRUE(std::isfinite(v)) << "what is not a number leaves as silence";
}

TEST(Mixer, TheLoudestPileOfSoundsNeverClips) {
    // The music at full volume, the engine flat out, four effects and a hit every 50 ms.
    Mixer m;
    VehicleView v = Engine(6500, 1);
    v.speed = 20;
    v.slip = 1;
    v.grip = 0.3f;
    v.wheelsTouching = 4;
    std::vector<int> shots;
    std::int16_t peak = 0;
    for (int frame = 0; frame < 40; ++frame) {
        // The list grows by one new number a frame, so one more click fires while the earlier ones
        // may still sound. The music's play count stays at 1 and it runs on.
        shots.push_back(frame + 1);
        ++v.impacts;
        m.Apply(Scene({Music(1), Effects(shots)}, v));
        std::vector<std::int16_t> pcm(2 * 2205);
        m.Render(pcm.data(), pcm.size() / 2);
        for (std::int16_t s : pcm) peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(s)));
    }
    // One step above the scaled ceiling is allowed for rounding to 16 bits.
    EXPECT_LE(peak, static_cast<std::int16_t>(app::audio::Limiter::kCeiling * 32767 + 1));
    // About half of full scale: a mix that was merely quiet would pass the check above without
    // testing the limiter.
    EXPECT_GT(peak, 16000) << "it is a loud pile";
}

}  // namespace
