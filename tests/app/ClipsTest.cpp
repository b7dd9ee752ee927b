// The synthesized clips: every music track plays 45 s or more before it loops, and is not a
// shorter loop said again; the level's track has an arrangement of its own for each
// landscape; a jingle loops only its calm bed, never its fanfare.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioKit.h"
#include "app/audio/Clips.h"

namespace {

using app::audio::ClipData;
using app::audio::GameplayMusicFor;

const ClipData& Clip(const std::string& name) { return *app::audio::ClipBank::Shared().Get(name); }

double Seconds(const ClipData& clip) { return static_cast<double>(clip.frames()) / audiokit::kRate; }

// The loudness of the clip over 80 ms, in 20 ms steps, below and above 300 Hz (a one-pole
// split), in decibels: what a listener follows as its beat, its bass line and its tune.
std::vector<std::array<double, 2>> Envelope(const std::vector<std::int16_t>& stereo) {
    constexpr std::size_t step = audiokit::kRate / 50, span = 4;
    const double k = 1 - std::exp(-2 * M_PI * 300.0 / audiokit::kRate);
    std::vector<std::array<double, 2>> energy;
    double low = 0;
    std::array<double, 2> sum{};
    for (std::size_t i = 0; i < stereo.size() / 2; ++i) {
        const double x = (static_cast<double>(stereo[2 * i]) + stereo[2 * i + 1]) / 65536.0;
        low += (x - low) * k;
        sum[0] += low * low;
        sum[1] += (x - low) * (x - low);
        if ((i + 1) % step == 0) {
            energy.push_back(sum);
            sum = {};
        }
    }
    std::vector<std::array<double, 2>> out(energy.size());
    for (std::size_t i = 0; i < energy.size(); ++i) {
        std::array<double, 2> e{};
        for (std::size_t j = 0; j < span; ++j)
            for (std::size_t b = 0; b < 2; ++b) e[b] += energy[(i + j) % energy.size()][b];
        for (std::size_t b = 0; b < 2; ++b) out[i][b] = 10 * std::log10(e[b] / (span * step) + 1e-7);
    }
    return out;
}

// The least mean difference (in dB) between the clip's loudness and itself moved round by
// any shift from a second up to a second short of its length: near 0 for a shorter loop
// said again.
double LeastSelfDifference(const std::vector<std::int16_t>& stereo) {
    const auto e = Envelope(stereo);
    const std::size_t n = e.size();
    double least = 1e9;
    for (std::size_t shift = 50; shift + 50 < n; ++shift) {
        double d = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& a = e[i];
            const auto& b = e[(i + shift) % n];
            d += std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]);
        }
        least = std::min(least, d / static_cast<double>(2 * n));
    }
    return least;
}

TEST(Clips, EveryTrackPlays45sOrMoreBeforeItLoopsAndIsNotAShorterLoopRepeated) {
    const std::vector<std::string> tracks = {"menu_music", GameplayMusicFor(0), GameplayMusicFor(1), GameplayMusicFor(2)};
    for (const std::string& name : tracks) {
        const ClipData& clip = Clip(name);
        EXPECT_GE(Seconds(clip), 45.0) << name;
        EXPECT_EQ(clip.loopFrom, 0u) << name << " loops whole";
        EXPECT_GT(audiokit::Rms(clip.samples, 0, Seconds(clip), 32768.0), 0.1) << name;
        EXPECT_GT(LeastSelfDifference(clip.samples), 0.6) << name << " repeats itself within its length";
    }
    // What the measure says of a short loop: the menu's first 9.613 s said five times over.
    const ClipData& menu = Clip("menu_music");
    std::vector<std::int16_t> repeated;
    const auto loop = static_cast<std::size_t>(9.613 * audiokit::kRate) * 2;
    for (int i = 0; i < 5; ++i) repeated.insert(repeated.end(), menu.samples.begin(), menu.samples.begin() + static_cast<std::ptrdiff_t>(loop));
    EXPECT_LT(LeastSelfDifference(repeated), 0.3);
}

TEST(Clips, TheLevelTrackHasAnArrangementForEachLandscape) {
    const ClipData &forest = Clip(GameplayMusicFor(0)), &hills = Clip(GameplayMusicFor(1)), &desert = Clip(GameplayMusicFor(2));
    EXPECT_NE(forest.samples, hills.samples);
    EXPECT_NE(forest.samples, desert.samples);
    EXPECT_NE(hills.samples, desert.samples);
    EXPECT_EQ(app::audio::SynthesizeClip("gameplay_music").samples, forest.samples) << "the scenes' name, with no landscape known";
    EXPECT_EQ(GameplayMusicFor(7), GameplayMusicFor(0));
}

TEST(Clips, AJingleLoopsOnlyItsCalmBedAndTheBedNeverFallsSilent) {
    for (const char* name : {"level_complete", "level_failed"}) {
        const ClipData& clip = Clip(name);
        const double from = static_cast<double>(clip.loopFrom) / audiokit::kRate, end = Seconds(clip);
        EXPECT_GE(from, 2.0) << name << ": the phrase is heard once";
        EXPECT_GE(end - from, 10.0) << name;
        EXPECT_GT(audiokit::Rms(clip.samples, 0, from, 32768.0), 0.05) << name;
        EXPECT_LT(audiokit::LongestSilence(clip.samples, 0, end, -50, 32768.0), 0.5) << name;
    }
}

}  // namespace
