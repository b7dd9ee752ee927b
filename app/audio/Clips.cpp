#include "app/audio/Clips.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace app::audio {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// A sine from a table: synthesizing the loops calls it tens of millions of times.
class SineTable {
public:
    SineTable() {
        for (std::size_t i = 0; i <= kSize; ++i) table_[i] = static_cast<float>(std::sin(kTwoPi * i / kSize));
    }
    // The sine of a phase in turns (1 = a full cycle).
    float operator()(double turns) const {
        const double x = (turns - std::floor(turns)) * kSize;
        const auto i = static_cast<std::size_t>(x);
        const float f = static_cast<float>(x - i);
        return table_[i] + (table_[i + 1] - table_[i]) * f;
    }

private:
    static constexpr std::size_t kSize = 4096;
    std::array<float, kSize + 1> table_{};
};

const SineTable& Sine() {
    static const SineTable table;
    return table;
}

// The same noise on every run: xorshift from a fixed seed.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1) {}
    float operator()() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(state_) / 2147483648.0f - 1.0f;
    }

private:
    std::uint32_t state_;
};

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

enum class Timbre { Pad, Pluck, Bass, Bell, Lead };

// A clip being written. A loop wraps what rings past its end round to its beginning, so it
// joins without a seam.
class Canvas {
public:
    Canvas(double seconds, bool loop) : frames_(static_cast<std::size_t>(seconds * kRate)), loop_(loop) {
        data_.samples.assign(frames_ * 2, 0.0f);
    }

    void Add(std::size_t frame, float value, float pan) {
        if (frame >= frames_) {
            if (!loop_) return;
            frame %= frames_;
        }
        // Equal-power-ish pan, -1 left .. 1 right.
        data_.samples[frame * 2] += value * (0.5f - 0.5f * pan) * 1.4f;
        data_.samples[frame * 2 + 1] += value * (0.5f + 0.5f * pan) * 1.4f;
    }

    void Note(double start, double length, int midi, float amp, float pan, Timbre timbre) {
        const SineTable& sine = Sine();
        const double hz = NoteHz(midi);
        const std::size_t first = static_cast<std::size_t>(start * kRate);
        const double release = timbre == Timbre::Pad ? 0.35 : 0.06;
        const std::size_t count = static_cast<std::size_t>((length + release) * kRate);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / kRate;
            float v = 0;
            switch (timbre) {
                case Timbre::Pad:
                    // Two detuned partials and an octave, swelling in.
                    v = 0.45f * sine(hz * 0.997 * t) + 0.45f * sine(hz * 1.003 * t) + 0.15f * sine(hz * 2.0 * t);
                    v *= static_cast<float>(std::min(1.0, t / 0.25));
                    break;
                case Timbre::Pluck: {
                    float saw = 0;
                    for (int k = 1; k <= 6; ++k) saw += sine(hz * k * t) / static_cast<float>(k);
                    v = 0.6f * saw * static_cast<float>(std::exp(-t * 7.0));
                    break;
                }
                case Timbre::Bass:
                    v = (0.8f * sine(hz * t) + 0.3f * sine(hz * 2 * t) + 0.1f * sine(hz * 3 * t)) *
                        static_cast<float>(std::exp(-t * 3.0));
                    break;
                case Timbre::Bell:
                    v = (0.7f * sine(hz * t) + 0.25f * sine(hz * 2.76 * t) + 0.1f * sine(hz * 5.4 * t)) *
                        static_cast<float>(std::exp(-t * 4.0));
                    break;
                case Timbre::Lead: {
                    // A held tone with a little vibrato, for the jingles.
                    const double wobble = 0.004 * std::sin(kTwoPi * 5.5 * t);
                    v = 0.6f * sine(hz * t * (1 + wobble)) + 0.25f * sine(2 * hz * t * (1 + wobble)) +
                        0.12f * sine(3 * hz * t);
                    v *= static_cast<float>(std::min(1.0, t / 0.02));
                    break;
                }
            }
            // The note ends with a short fade after its length (a longer one for pads).
            if (t > length) v *= static_cast<float>(std::max(0.0, 1.0 - (t - length) / release));
            Add(first + i, v * amp, pan);
        }
    }

    void Kick(double start, float amp) {
        const std::size_t first = static_cast<std::size_t>(start * kRate);
        double phase = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.3 * kRate); ++i) {
            const double t = static_cast<double>(i) / kRate;
            phase += (45.0 + 90.0 * std::exp(-t * 30.0)) / kRate;
            Add(first + i, amp * Sine()(phase) * static_cast<float>(std::exp(-t * 9.0)), 0);
        }
    }

    void Hat(double start, float amp, Noise& noise) {
        const std::size_t first = static_cast<std::size_t>(start * kRate);
        float last = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.05 * kRate); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const float n = noise();
            const float high = n - last;  // a first difference: the hiss without its body
            last = n;
            Add(first + i, amp * high * static_cast<float>(std::exp(-t * 80.0)), 0.2f);
        }
    }

    void Snare(double start, float amp, Noise& noise) {
        const std::size_t first = static_cast<std::size_t>(start * kRate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.18 * kRate); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const float body = 0.5f * Sine()(185.0 * t) * static_cast<float>(std::exp(-t * 25.0));
            const float rattle = 0.5f * noise() * static_cast<float>(std::exp(-t * 18.0));
            Add(first + i, amp * (body + rattle), -0.1f);
        }
    }

    ClipData Done() { return std::move(data_); }

private:
    std::size_t frames_;
    bool loop_;
    ClipData data_;
};

using Chord = std::array<int, 3>;

// A four-chord loop: a pad on each chord, a bass line, a picked figure and a beat.
struct Song {
    double bpm;
    std::array<Chord, 4> chords;  // one a bar of four beats
    float pad, bass, pluck, kick, snare, hat;
    bool eighthBass;              // a driving bass in eighths, or one note on beats one and three
    std::array<int, 8> figure;    // chord tone indices (0..2, +3 an octave up) for the eighths of a bar
    std::uint32_t seed;
};

ClipData Loop(const Song& song) {
    const double beat = 60.0 / song.bpm;
    Canvas c(16 * beat, true);
    Noise noise(song.seed);
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& chord = song.chords[static_cast<std::size_t>(bar)];
        const double barStart = bar * 4 * beat;
        for (int i = 0; i < 3; ++i) c.Note(barStart, 4 * beat - 0.1, chord[static_cast<std::size_t>(i)], song.pad, -0.4f + 0.4f * i, Timbre::Pad);
        const int root = chord[0] - 24;
        if (song.eighthBass)
            for (int e = 0; e < 8; ++e) c.Note(barStart + e * beat / 2, beat / 2 - 0.03, root, song.bass, 0, Timbre::Bass);
        else
            for (int b : {0, 2}) c.Note(barStart + b * beat, 1.6 * beat, root, song.bass, 0, Timbre::Bass);
        for (int e = 0; e < 8; ++e) {
            const int tone = song.figure[static_cast<std::size_t>(e)];
            if (tone < 0) continue;
            const int midi = chord[static_cast<std::size_t>(tone % 3)] + 12 * (1 + tone / 3);
            c.Note(barStart + e * beat / 2, beat / 2, midi, song.pluck, e % 2 ? 0.35f : -0.35f, Timbre::Pluck);
        }
        for (int b = 0; b < 4; ++b) {
            const double at = barStart + b * beat;
            if (song.kick > 0 && (song.eighthBass || b % 2 == 0)) c.Kick(at, song.kick);
            if (song.snare > 0 && b % 2 == 1) c.Snare(at, song.snare, noise);
            if (song.hat > 0) c.Hat(at + beat / 2, song.hat, noise);
        }
    }
    return c.Done();
}

ClipData Complete() {
    // A rising fanfare that settles on the chord; the music source loops it.
    Canvas c(4.0, false);
    const int run[] = {72, 76, 79, 84};
    for (int i = 0; i < 4; ++i) c.Note(0.12 * i, 0.14, run[i], 0.35f, -0.3f + 0.2f * i, Timbre::Pluck);
    for (int m : {72, 76, 79, 84}) c.Note(0.55, 1.6, m, 0.16f, 0, Timbre::Lead);
    for (int m : {60, 64, 67}) c.Note(0.55, 2.4, m, 0.12f, 0, Timbre::Pad);
    c.Kick(0.55, 0.5f);
    return c.Done();
}

ClipData Failed() {
    // Falling steps and a long low note.
    Canvas c(4.0, false);
    const int steps[] = {67, 66, 65};
    for (int i = 0; i < 3; ++i) c.Note(0.4 * i, 0.3, steps[i], 0.25f, 0, Timbre::Lead);
    c.Note(1.2, 1.4, 64, 0.25f, 0, Timbre::Lead);
    c.Note(1.2, 1.8, 40, 0.35f, 0, Timbre::Bass);
    return c.Done();
}

ClipData Click(double hzFrom, double hzTo, double seconds, float amp) {
    Canvas c(seconds, false);
    Noise noise(7);
    double phase = 0;
    const std::size_t frames = static_cast<std::size_t>(seconds * kRate);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        phase += (hzTo + (hzFrom - hzTo) * std::exp(-t * 60.0)) / kRate;
        const float tick = t < 0.002 ? 0.4f * noise() : 0.0f;  // the edge of the press
        c.Add(i, amp * (Sine()(phase) * static_cast<float>(std::exp(-t * 90.0)) + tick), 0);
    }
    return c.Done();
}

ClipData Unlock() {
    Canvas c(1.2, false);
    const int run[] = {84, 88, 91, 96};
    for (int i = 0; i < 4; ++i) c.Note(0.07 * i, 0.5, run[i], 0.3f, -0.3f + 0.2f * i, Timbre::Bell);
    return c.Done();
}

}  // namespace

ClipData SynthesizeClip(const std::string& name) {
    // Chord tones as MIDI notes; figures pick tones of the chord (3.. is an octave up).
    if (name == "gameplay_music")
        return Loop({128, {{{57, 60, 64}, {53, 57, 60}, {60, 64, 67}, {55, 59, 62}}}, 0.10f, 0.30f, 0.09f, 0.55f, 0.22f,
                     0.10f, true, {{0, 1, 2, 1, 3, 2, 1, 2}}, 11});
    if (name == "menu_music")
        return Loop({100, {{{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}}}, 0.13f, 0.25f, 0.08f, 0.30f, 0.0f,
                     0.05f, false, {{0, -1, 2, -1, 1, -1, 3, -1}}, 23});
    if (name == "splash_music")
        return Loop({90, {{{62, 65, 69}, {58, 62, 65}, {60, 64, 67}, {57, 61, 64}}}, 0.15f, 0.20f, 0.07f, 0.0f, 0.0f,
                     0.0f, false, {{0, 1, 2, 3, -1, -1, -1, -1}}, 31});
    if (name == "level_complete") return Complete();
    if (name == "level_failed") return Failed();
    if (name == "button_press") return Click(1400, 800, 0.06, 0.5f);
    if (name == "car_unlock") return Unlock();
    return Click(900, 880, 0.05, 0.25f);
}

std::shared_ptr<const ClipData> ClipBank::Get(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto& slot = clips_[name];
    if (!slot) slot = std::make_shared<const ClipData>(SynthesizeClip(name));
    return slot;
}

}  // namespace app::audio
