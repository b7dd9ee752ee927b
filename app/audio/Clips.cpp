#include "app/audio/Clips.h"

#include "app/audio/Limiter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <tuple>

namespace app::audio {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// A sine from a table: the instruments call it many millions of times.
class SineTable {
public:
    SineTable() {
        for (std::size_t i = 0; i <= kSize; ++i) table_[i] = static_cast<float>(std::sin(kTwoPi * i / kSize));
    }
    // The sine of a phase in turns (1 = a full cycle).
    float operator()(double turns) const {
        // The fraction of a turn (by truncation, which is cheap: floor is a library call).
        double frac = turns - static_cast<double>(static_cast<long long>(turns));
        if (frac < 0) frac += 1;
        const double x = frac * kSize;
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
    // A whole number in [0, n).
    int Below(int n) { return static_cast<int>((operator()() * 0.5f + 0.5f) * static_cast<float>(n) * 0.9999f); }

private:
    std::uint32_t state_;
};

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// ---------------------------------------------------------------------------------------
// Instruments: each note is rendered once (mono) and added wherever it sounds again.

enum class Timbre { Pad, Pluck, Bass, Bell, Lead, String, Organ, Flute };

using Mono = std::vector<float>;

Mono RenderNote(Timbre timbre, int midi, std::size_t lengthFrames) {
    const SineTable& sine = Sine();
    const double hz = NoteHz(midi);
    const double length = static_cast<double>(lengthFrames) / kRate;
    const double release = timbre == Timbre::Pad || timbre == Timbre::Organ ? 0.35 : 0.06;
    const auto count = static_cast<std::size_t>((length + release) * kRate);
    Mono out(count, 0.0f);
    if (timbre == Timbre::String) {
        // A plucked string (Karplus-Strong): a burst of noise in a delay line one period
        // long, averaged each round so the high partials die first.
        const auto period = std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(kRate / hz)));
        std::vector<float> line(period);
        Noise noise(static_cast<std::uint32_t>(midi * 7919 + 13));
        float smooth = 0;
        for (float& v : line) {
            smooth += (noise() - smooth) * 0.5f;  // a softer pick than white noise
            v = smooth;
        }
        const float decay = static_cast<float>(std::pow(0.001, 1.0 / (std::max(0.4, 2.2 - midi / 60.0) * hz)));
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = i % period;
            const float next = line[(at + 1) % period];
            out[i] = line[at];
            line[at] = decay * 0.5f * (line[at] + next);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / kRate;
            float v = 0;
            switch (timbre) {
                case Timbre::Pad:
                    // Two detuned partials and an octave, swelling in.
                    v = 0.45f * sine(hz * 0.997 * t) + 0.45f * sine(hz * 1.003 * t) + 0.15f * sine(hz * 2.0 * t);
                    v *= static_cast<float>(std::min(1.0, t / 0.25));
                    break;
                case Timbre::Organ:
                    // Drawbars: the fundamental, the octave and the twelfth, a slow tremolo.
                    v = (0.55f * sine(hz * t) + 0.3f * sine(hz * 2 * t) + 0.15f * sine(hz * 3 * t)) *
                        (0.9f + 0.1f * sine(5.0 * t)) * static_cast<float>(std::min(1.0, t / 0.05));
                    break;
                case Timbre::Pluck: {
                    float saw = 0;
                    for (int k = 1; k <= 6; ++k) saw += sine(hz * k * t) / static_cast<float>(k * k);
                    v = 0.9f * saw * static_cast<float>(std::exp(-t * 6.0));
                    break;
                }
                case Timbre::Bass:
                    v = (0.8f * sine(hz * t) + 0.3f * sine(hz * 2 * t) + 0.1f * sine(hz * 3 * t)) *
                        static_cast<float>(std::exp(-t * 2.5)) * static_cast<float>(std::min(1.0, t / 0.004));
                    break;
                case Timbre::Bell:
                    v = (0.7f * sine(hz * t) + 0.25f * sine(hz * 2.76 * t) + 0.1f * sine(hz * 5.4 * t)) *
                        static_cast<float>(std::exp(-t * 4.0));
                    break;
                case Timbre::Lead: {
                    // A held tone with a little vibrato coming in after the attack.
                    const double wobble = 0.004 * std::min(1.0, t / 0.3) * std::sin(kTwoPi * 5.5 * t);
                    v = 0.6f * sine(hz * t * (1 + wobble)) + 0.22f * sine(2 * hz * t * (1 + wobble)) +
                        0.08f * sine(3 * hz * t);
                    v *= static_cast<float>(std::min(1.0, t / 0.02));
                    break;
                }
                case Timbre::Flute: {
                    // Nearly a sine, breathy at the start.
                    const double wobble = 0.003 * std::min(1.0, t / 0.4) * std::sin(kTwoPi * 4.8 * t);
                    v = 0.8f * sine(hz * t * (1 + wobble)) + 0.1f * sine(2 * hz * t);
                    v *= static_cast<float>(std::min(1.0, t / 0.06));
                    break;
                }
                case Timbre::String:
                    break;
            }
            out[i] = v;
        }
    }
    // The note ends with a short fade after its length (a longer one for pads and organ).
    for (std::size_t i = lengthFrames; i < count; ++i)
        out[i] *= static_cast<float>(std::max(0.0, 1.0 - static_cast<double>(i - lengthFrames) / (release * kRate)));
    return out;
}

// Drum sounds, each rendered once per kind.
enum class Drum { Kick, Snare, Hat, Shaker, LowTom, HighTom, Clap };

Mono RenderDrum(Drum drum) {
    Noise noise(static_cast<std::uint32_t>(drum) * 2654435761u + 17);
    const SineTable& sine = Sine();
    auto make = [](double seconds) { return Mono(static_cast<std::size_t>(seconds * kRate), 0.0f); };
    Mono out;
    switch (drum) {
        case Drum::Kick: {
            out = make(0.3);
            double phase = 0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const double t = static_cast<double>(i) / kRate;
                phase += (48.0 + 90.0 * std::exp(-t * 30.0)) / kRate;
                out[i] = sine(phase) * static_cast<float>(std::exp(-t * 9.0));
            }
            break;
        }
        case Drum::Snare: {
            out = make(0.18);
            float low = 0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const double t = static_cast<double>(i) / kRate;
                low += (noise() - low) * 0.35f;  // the rattle, rounded off above about 4 kHz
                out[i] = 0.5f * sine(185.0 * t) * static_cast<float>(std::exp(-t * 25.0)) +
                         0.55f * low * static_cast<float>(std::exp(-t * 20.0));
            }
            break;
        }
        case Drum::Clap: {
            out = make(0.2);
            float low = 0, band = 0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const double t = static_cast<double>(i) / kRate;
                low += (noise() - low) * 0.3f;
                band += (low - band) * 0.5f;
                // Three quick hand claps and a tail.
                const double burst = std::fmod(t, 0.011) < 0.004 && t < 0.033 ? 1.0 : 0.0;
                out[i] = static_cast<float>((burst + std::exp(-t * 22.0) * (t >= 0.033 ? 1.0 : 0.0)) * 0.7) * (low - band);
            }
            break;
        }
        case Drum::Hat:
        case Drum::Shaker: {
            const bool hat = drum == Drum::Hat;
            out = make(hat ? 0.05 : 0.07);
            float last = 0, top = 0, top2 = 0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const double t = static_cast<double>(i) / kRate;
                const float n = noise();
                // A first difference (the hiss without its body), rounded off above about 9 kHz.
                top += (n - last - top) * 0.7f;
                top2 += (top - top2) * 0.7f;
                const float high = top2;
                last = n;
                const double env = hat ? std::exp(-t * 80.0) : std::sin(3.14159265 * t / 0.07) * std::exp(-t * 20.0);
                out[i] = high * static_cast<float>(env) * (hat ? 1.0f : 0.6f);
            }
            break;
        }
        case Drum::LowTom:
        case Drum::HighTom: {
            // A hand drum: a falling tone and a slap.
            const double base = drum == Drum::LowTom ? 110.0 : 190.0;
            out = make(0.35);
            double phase = 0;
            float low = 0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const double t = static_cast<double>(i) / kRate;
                phase += (base * (1.0 + 0.5 * std::exp(-t * 25.0))) / kRate;
                low += (noise() - low) * 0.2f;
                out[i] = 0.8f * sine(phase) * static_cast<float>(std::exp(-t * 10.0)) +
                         0.35f * low * static_cast<float>(std::exp(-t * 60.0));
            }
            break;
        }
    }
    return out;
}

// A clip being written. A loop wraps what rings past its end round to where it loops from,
// so it joins without a seam.
class Canvas {
public:
    Canvas(double seconds, bool loop, double loopFrom = 0)
        : frames_(static_cast<std::size_t>(seconds * kRate)), loop_(loop) {
        mix_.assign(frames_ * 2, 0.0f);
        loopFrom_ = std::min(frames_ - 1, static_cast<std::size_t>(loopFrom * kRate));
    }

    double seconds() const { return static_cast<double>(frames_) / kRate; }

    // Adds a rendered sound at `start` seconds, at amplitude `amp`, panned -1 left .. 1 right.
    void Add(double start, const Mono& sound, float amp, float pan) {
        const std::size_t first = static_cast<std::size_t>(start * kRate);
        const float left = amp * (0.5f - 0.5f * pan) * 1.4f;  // equal-power-ish
        const float right = amp * (0.5f + 0.5f * pan) * 1.4f;
        const std::size_t span = frames_ - loopFrom_;
        for (std::size_t i = 0; i < sound.size(); ++i) {
            std::size_t frame = first + i;
            if (frame >= frames_) {
                if (!loop_) return;
                frame = loopFrom_ + (frame - frames_) % span;
            }
            mix_[frame * 2] += left * sound[i];
            mix_[frame * 2 + 1] += right * sound[i];
        }
    }

    void Note(double start, double length, int midi, float amp, float pan, Timbre timbre) {
        const auto frames = static_cast<std::size_t>(std::max(0.01, length) * kRate);
        auto& rendered = notes_[{timbre, midi, frames}];
        if (rendered.empty()) rendered = RenderNote(timbre, midi, frames);
        Add(start, rendered, amp, pan);
    }

    void Hit(double start, Drum drum, float amp, float pan = 0) {
        auto& rendered = drums_[drum];
        if (rendered.empty()) rendered = RenderDrum(drum);
        Add(start, rendered, amp, pan);
    }

    // Scales the whole clip to a loudness (root mean square of both channels); the few peaks
    // that would then pass the limiter's ceiling are turned down smoothly by it. A loop is
    // limited as it plays, round from its end to where it loops from.
    void Normalize(float rms) {
        double sum = 0;
        for (float v : mix_) sum += static_cast<double>(v) * v;
        const double now = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, mix_.size())));
        if (now <= 0) return;
        const auto k = static_cast<float>(rms / now);
        for (float& v : mix_) v *= k;

        // The limiter lags kDelay frames: it first hears what plays before the start (a
        // loop's end), then the clip in place, then what follows the end (a loop's start, or
        // silence), and the clip is moved back by the lag.
        constexpr std::size_t kDelay = Limiter::kLookahead - 1;
        if (frames_ <= kDelay) return;
        Limiter limiter;
        const std::size_t lead = loop_ ? std::min(kDelay, frames_ - loopFrom_) : 0;
        std::vector<float> edge(mix_.end() - static_cast<std::ptrdiff_t>(2 * lead), mix_.end());
        limiter.Process(edge.data(), lead);
        edge.clear();
        for (std::size_t i = 0; i < kDelay; ++i) {
            const std::size_t from = loop_ ? loopFrom_ + i % (frames_ - loopFrom_) : frames_;
            edge.push_back(from < frames_ ? mix_[2 * from] : 0.0f);
            edge.push_back(from < frames_ ? mix_[2 * from + 1] : 0.0f);
        }
        limiter.Process(mix_.data(), frames_);
        limiter.Process(edge.data(), kDelay);
        std::move(mix_.begin() + static_cast<std::ptrdiff_t>(2 * kDelay), mix_.end(), mix_.begin());
        std::copy(edge.begin(), edge.end(), mix_.end() - static_cast<std::ptrdiff_t>(2 * kDelay));
    }

    // The clip in 16 bits (what passes full scale is held at it).
    ClipData Done() {
        ClipData clip;
        clip.loopFrom = loopFrom_;
        clip.samples.resize(mix_.size());
        for (std::size_t i = 0; i < mix_.size(); ++i) {
            const float v = std::clamp(mix_[i], -1.0f, 1.0f) * 32767.0f;
            clip.samples[i] = static_cast<std::int16_t>(v + (v < 0 ? -0.5f : 0.5f));  // to the nearest
        }
        return clip;
    }

private:
    std::size_t frames_;
    bool loop_;
    std::size_t loopFrom_ = 0;
    std::vector<float> mix_;
    std::map<std::tuple<Timbre, int, std::size_t>, Mono> notes_;
    std::map<Drum, Mono> drums_;
};

// ---------------------------------------------------------------------------------------
// Composition: a piece is a key, a tempo, its instruments and a form of sections; each
// section is a chord a bar (as degrees of the scale), a groove and whether the tune plays.

struct Scale {
    int root;                  // MIDI note of the tonic
    std::array<int, 7> steps;  // semitones above it of the seven degrees
    // The MIDI note of a degree (0 the tonic; 7 the tonic an octave up; negatives below).
    int Pitch(int degree) const {
        const int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
        return root + 12 * octave + steps[static_cast<std::size_t>(degree - 7 * octave)];
    }
};

constexpr std::array<int, 7> kMajor{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> kMinor{0, 2, 3, 5, 7, 8, 10};
constexpr std::array<int, 7> kDorian{0, 2, 3, 5, 7, 9, 10};
constexpr std::array<int, 7> kPhrygianDominant{0, 1, 4, 5, 7, 8, 10};

enum class Groove {
    None,     // no drums
    Light,    // kick on one and three, soft hats
    Full,     // a backbeat with eighth hats
    Drive,    // four on the floor, backbeat, sixteenth hats
    Hands,    // hand drums and a shaker
    HalfTime  // a kick on one, a clap on three
};

enum class Figure {
    None,
    Broken,   // the chord's tones up and down in eighths
    Offbeat,  // a chord stab on each off-beat
    Rolling,  // sixteenths over the chord, two octaves
    Drone     // the tonic and fifth held under everything
};

struct Section {
    std::vector<int> chords;  // the degree each bar's chord stands on
    Groove groove = Groove::Full;
    Figure figure = Figure::Broken;
    bool tune = true;         // the lead plays a melody
    bool bassEighths = false; // a driving bass in eighths, else on beats one and three
    std::uint32_t seed = 1;   // the melody's own (two sections of the same seed share a tune)
    float energy = 1;         // how hard the drums and the figure play
};

struct Piece {
    double bpm;
    Scale scale;
    Timbre lead, figure, chords;
    float leadAmp, figureAmp, chordAmp, bassAmp, drumAmp;
    std::vector<Section> form;
    float rms;  // the loudness the finished piece is scaled to
};

// The three tones of the triad on a degree, near the given octave.
std::array<int, 3> Triad(const Scale& scale, int degree, int octave) {
    return {scale.Pitch(degree + 7 * octave), scale.Pitch(degree + 2 + 7 * octave), scale.Pitch(degree + 4 + 7 * octave)};
}

// The melody of a section: a two-bar motif, answered; the answer of the last two bars ends
// on a tone of the last chord. Steps move by the scale, strong beats land on chord tones.
void Tune(Canvas& c, const Piece& p, const Section& s, double start, double bar) {
    Noise dice(s.seed);
    // Rhythm cells of a bar, in eighths (negative: a rest).
    static const std::vector<std::vector<int>> cells = {
        {2, 2, 2, 2}, {3, 1, 2, 2}, {2, 1, 1, 4}, {1, 1, 2, 4}, {4, 2, 2}, {2, 2, 4}, {3, 3, 2}, {-2, 2, 2, 2}, {6, 2}};
    std::array<int, 2> motif{dice.Below(static_cast<int>(cells.size())), dice.Below(static_cast<int>(cells.size()))};
    std::vector<int> contour;  // the motif's steps, reused by the answer
    for (int i = 0; i < 8; ++i) contour.push_back(dice.Below(5) - 2);
    const double eighth = bar / 8;
    int degree = 7 + 2 * dice.Below(3);  // start on the tonic, third or fifth an octave up
    const std::size_t bars = s.chords.size();
    for (std::size_t b = 0; b < bars; ++b) {
        const bool answer = (b / 2) % 2 == 1;
        const bool last = b + 1 == bars;
        const std::vector<int>& cell = last ? cells[8] : cells[static_cast<std::size_t>(motif[b % 2])];
        const int chordRoot = s.chords[b];
        int step = 0;
        std::size_t note = 0;
        for (const int len : cell) {
            const int eighths = std::abs(len);
            if (len > 0) {
                int move = contour[(note + b * 3) % contour.size()];
                if (answer) move = -move;  // the answer turns the motif's shape round
                degree += move;
                const bool strong = step % 4 == 0;
                if (strong || last) {
                    // The nearest tone of this bar's chord.
                    int best = degree, bestDist = 99;
                    for (int d = degree - 3; d <= degree + 3; ++d) {
                        const int rel = ((d - chordRoot) % 7 + 7) % 7;
                        if ((rel == 0 || rel == 2 || rel == 4) && std::abs(d - degree) < bestDist) {
                            best = d;
                            bestDist = std::abs(d - degree);
                        }
                    }
                    degree = best;
                }
                degree = std::clamp(degree, 4, 13);
                const float accent = strong ? 1.0f : 0.8f;
                c.Note(start + b * bar + step * eighth, eighths * eighth * 0.92, p.scale.Pitch(degree), p.leadAmp * accent,
                       0.1f, p.lead);
                ++note;
            }
            step += eighths;
        }
    }
}

void Drums(Canvas& c, const Piece& p, Groove groove, double at, double bar, float energy, bool fill) {
    const double sixteenth = bar / 16;
    const float a = p.drumAmp * energy;
    auto hit = [&](int step, Drum d, float amp, float pan = 0) { c.Hit(at + step * sixteenth, d, a * amp, pan); };
    for (int st = 0; st < 16; ++st) {
        const bool beat = st % 4 == 0;
        const bool fillZone = fill && st >= 12;
        switch (groove) {
            case Groove::None:
                break;
            case Groove::Light:
                if (st == 0 || st == 8) hit(st, Drum::Kick, 0.8f);
                if (st % 4 == 2) hit(st, Drum::Hat, 0.25f, 0.3f);
                break;
            case Groove::Full:
                if (st == 0 || st == 6 || st == 8 || (st == 10 && !fill)) hit(st, Drum::Kick, 1.0f);
                if ((st == 4 || st == 12) && !fillZone) hit(st, Drum::Snare, 0.8f);
                if (st % 2 == 0 && !fillZone) hit(st, Drum::Hat, st % 4 == 0 ? 0.35f : 0.25f, 0.3f);
                break;
            case Groove::Drive:
                if (beat) hit(st, Drum::Kick, 1.0f);
                if ((st == 4 || st == 12) && !fillZone) hit(st, Drum::Snare, 0.85f);
                if (!fillZone) hit(st, Drum::Hat, st % 2 == 0 ? 0.3f : 0.15f, 0.3f);
                break;
            case Groove::Hands:
                if (st == 0 || st == 3 || st == 6 || st == 10) hit(st, Drum::LowTom, 0.9f, -0.2f);
                if (st == 8 || st == 12 || st == 14) hit(st, Drum::HighTom, 0.7f, 0.25f);
                hit(st, Drum::Shaker, st % 2 == 0 ? 0.35f : 0.22f, 0.4f);
                break;
            case Groove::HalfTime:
                if (st == 0 || st == 14) hit(st, Drum::Kick, 0.9f);
                if (st == 8) hit(st, Drum::Clap, 0.7f);
                if (st % 4 == 2) hit(st, Drum::Hat, 0.2f, 0.3f);
                break;
        }
        // A fill over the last beat leads into the next section.
        if (fillZone && groove != Groove::None) {
            const Drum d = groove == Groove::Hands ? (st % 2 ? Drum::HighTom : Drum::LowTom) : Drum::Snare;
            hit(st, d, 0.45f + 0.12f * static_cast<float>(st - 12));
        }
    }
}

void Figures(Canvas& c, const Piece& p, Figure figure, const std::array<int, 3>& triad, double at, double bar,
             float energy) {
    const float a = p.figureAmp * energy;
    switch (figure) {
        case Figure::None:
            break;
        case Figure::Broken: {
            static constexpr int order[8] = {0, 1, 2, 1, 3, 2, 1, 2};
            for (int e = 0; e < 8; ++e) {
                const int tone = order[e];
                const int midi = triad[static_cast<std::size_t>(tone % 3)] + 12 * (tone / 3);
                c.Note(at + e * bar / 8, bar / 8, midi, a, e % 2 ? 0.35f : -0.35f, p.figure);
            }
            break;
        }
        case Figure::Offbeat:
            for (int e = 1; e < 8; e += 2)
                for (std::size_t i = 0; i < 3; ++i) c.Note(at + e * bar / 8, bar / 12, triad[i], a * 0.6f, -0.2f + 0.2f * i, p.figure);
            break;
        case Figure::Rolling: {
            static constexpr int order[16] = {0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 5, 4, 3, 2};
            for (int e = 0; e < 16; ++e) {
                const int tone = order[e];
                const int midi = triad[static_cast<std::size_t>(tone % 3)] + 12 * (tone / 3);
                c.Note(at + e * bar / 16, bar / 16, midi, a * (e % 4 == 0 ? 1.0f : 0.7f), e % 2 ? 0.4f : -0.4f, p.figure);
            }
            break;
        }
        case Figure::Drone:
            c.Note(at, bar * 0.98, p.scale.Pitch(-7), a, -0.3f, Timbre::Organ);
            c.Note(at, bar * 0.98, p.scale.Pitch(-3), a * 0.7f, 0.3f, Timbre::Organ);
            for (int e = 0; e < 8; e += 3) c.Note(at + e * bar / 8, bar / 8, triad[static_cast<std::size_t>(e % 3)] + 12, a, 0.3f, p.figure);
            break;
    }
}

// The whole piece, as a loop: what rings past its end sounds again at its start.
ClipData Compose(const Piece& p) {
    const double bar = 4 * 60.0 / p.bpm;
    std::size_t bars = 0;
    for (const Section& s : p.form) bars += s.chords.size();
    Canvas c(static_cast<double>(bars) * bar, true);
    double at = 0;
    for (const Section& s : p.form) {
        for (std::size_t b = 0; b < s.chords.size(); ++b) {
            const double start = at + static_cast<double>(b) * bar;
            const std::array<int, 3> triad = Triad(p.scale, s.chords[b], 0);
            for (std::size_t i = 0; i < 3; ++i)
                c.Note(start, bar - 0.08, triad[i] - 12 * (i == 0), p.chordAmp, -0.4f + 0.4f * i, p.chords);
            const int root = p.scale.Pitch(s.chords[b] - 14);
            if (s.bassEighths)
                for (int e = 0; e < 8; ++e) c.Note(start + e * bar / 8, bar / 8 - 0.03, root + (e == 6 ? 12 : 0), p.bassAmp, 0, Timbre::Bass);
            else {
                c.Note(start, bar * 0.45, root, p.bassAmp, 0, Timbre::Bass);
                c.Note(start + bar / 2, bar * 0.4, b % 2 ? p.scale.Pitch(s.chords[b] - 10) : root, p.bassAmp * 0.9f, 0, Timbre::Bass);
            }
            Figures(c, p, s.figure, Triad(p.scale, s.chords[b], 1), start, bar, s.energy);
            Drums(c, p, s.groove, start, bar, s.energy, b + 1 == s.chords.size());
        }
        if (s.tune) Tune(c, p, s, at, bar);
        at += static_cast<double>(s.chords.size()) * bar;
    }
    c.Normalize(p.rms);
    return c.Done();
}

constexpr float kMusicRms = 0.2f;  // every piece is scaled to this loudness

ClipData Menu() {
    // Unhurried, in C major: an intro, a verse, a lifted chorus and the verse again.
    Piece p{100, {60, kMajor}, Timbre::Flute, Timbre::Pluck, Timbre::Pad, 0.20f, 0.10f, 0.10f, 0.28f, 0.35f, {}, kMusicRms};
    p.form = {
        {{0, 5, 3, 4}, Groove::None, Figure::Broken, false, false, 1, 0.8f},
        {{0, 4, 5, 3, 0, 4, 3, 4}, Groove::Light, Figure::Broken, true, false, 21, 0.9f},
        {{5, 3, 0, 4, 5, 3, 1, 4}, Groove::Full, Figure::Offbeat, true, false, 34, 1.0f},
        {{0, 4, 5, 3, 0, 4, 3, 0}, Groove::Light, Figure::Broken, true, false, 21, 0.9f},
    };
    return Compose(p);
}

ClipData Forest() {
    // Offroad through the forest: driving, in A minor, a bass in eighths.
    Piece p{128, {57, kMinor}, Timbre::Lead, Timbre::Pluck, Timbre::Pad, 0.16f, 0.09f, 0.08f, 0.30f, 0.55f, {}, kMusicRms};
    p.form = {
        {{0, 5, 2, 6}, Groove::Drive, Figure::Rolling, false, true, 1, 0.8f},
        {{0, 5, 2, 6, 0, 5, 2, 6}, Groove::Drive, Figure::Broken, true, true, 5, 1.0f},
        {{3, 0, 5, 6, 3, 0, 4, 4}, Groove::Full, Figure::Offbeat, true, true, 9, 1.0f},
        {{5, 6, 0, 0}, Groove::Light, Figure::Rolling, false, false, 1, 0.7f},
        {{0, 5, 2, 6, 0, 5, 2, 6}, Groove::Drive, Figure::Broken, true, true, 5, 1.0f},
        {{3, 4, 0, 0}, Groove::Full, Figure::Offbeat, true, true, 12, 0.9f},
    };
    return Compose(p);
}

ClipData Hills() {
    // Over the hills: bright and open, in D major, strings picked and a bell tune.
    Piece p{112, {62, kMajor}, Timbre::Bell, Timbre::String, Timbre::Organ, 0.20f, 0.16f, 0.06f, 0.28f, 0.45f, {}, kMusicRms};
    p.form = {
        {{0, 3, 0, 4}, Groove::Light, Figure::Broken, false, false, 1, 0.8f},
        {{0, 3, 5, 4, 0, 3, 4, 0}, Groove::Full, Figure::Broken, true, false, 7, 1.0f},
        {{3, 4, 2, 5, 1, 4, 0, 0}, Groove::Full, Figure::Rolling, true, true, 15, 1.0f},
        {{0, 3, 5, 4, 0, 3, 4, 0}, Groove::Full, Figure::Broken, true, false, 7, 1.0f},
        {{3, 4, 0, 0}, Groove::HalfTime, Figure::Rolling, false, false, 1, 0.8f},
    };
    return Compose(p);
}

ClipData Desert() {
    // Across the dunes: E with its flat second and major third, hand drums, a drone.
    Piece p{96, {52, kPhrygianDominant}, Timbre::String, Timbre::String, Timbre::Pad, 0.30f, 0.12f, 0.06f, 0.26f, 0.5f, {}, kMusicRms};
    p.form = {
        {{0, 0, 1, 0}, Groove::Hands, Figure::Drone, false, false, 1, 0.8f},
        {{0, 1, 0, 6, 0, 1, 6, 0}, Groove::Hands, Figure::Drone, true, false, 3, 1.0f},
        {{3, 1, 0, 0, 3, 6, 1, 0}, Groove::Hands, Figure::Broken, true, false, 8, 1.0f},
        {{0, 1, 0, 6, 0, 1, 6, 0}, Groove::Hands, Figure::Drone, true, false, 3, 1.0f},
    };
    return Compose(p);
}

ClipData Splash() {
    // The loading screen: calm, in D minor, no drums.
    Piece p{90, {62, kDorian}, Timbre::Flute, Timbre::Pluck, Timbre::Pad, 0.16f, 0.10f, 0.12f, 0.22f, 0.3f, {}, kMusicRms};
    p.form = {
        {{0, 3, 0, 4}, Groove::None, Figure::Broken, false, false, 1, 0.8f},
        {{0, 5, 3, 4, 0, 5, 6, 0}, Groove::Light, Figure::Broken, true, false, 41, 0.8f},
    };
    return Compose(p);
}

ClipData Complete() {
    // A rising fanfare that settles on the chord, then a calm bed that the music source's
    // loop repeats for as long as the panel is up.
    const double fanfare = 3.0;
    const double bar = 4 * 60.0 / 96;
    Canvas c(fanfare + 8 * bar, true, fanfare);
    const int run[] = {72, 76, 79, 84};
    for (int i = 0; i < 4; ++i) c.Note(0.12 * i, 0.14, run[i], 0.35f, -0.3f + 0.2f * i, Timbre::Pluck);
    for (int m : {72, 76, 79, 84}) c.Note(0.55, 1.6, m, 0.16f, 0, Timbre::Lead);
    for (int m : {60, 64, 67}) c.Note(0.55, 2.2, m, 0.12f, 0, Timbre::Pad);
    c.Hit(0.55, Drum::Kick, 0.5f);
    c.Note(0.55, 1.2, 36, 0.35f, 0, Timbre::Bass);
    const Scale scale{60, kMajor};
    const int chords[] = {0, 3, 5, 4, 0, 3, 1, 4};
    for (int b = 0; b < 8; ++b) {
        const double at = fanfare + b * bar;
        const auto triad = Triad(scale, chords[b], 0);
        for (std::size_t i = 0; i < 3; ++i) c.Note(at, bar - 0.08, triad[i], 0.09f, -0.4f + 0.4f * i, Timbre::Pad);
        c.Note(at, bar * 0.9, scale.Pitch(chords[b] - 14), 0.2f, 0, Timbre::Bass);
        const auto high = Triad(scale, chords[b], 1);
        for (int e = 0; e < 8; e += 2) c.Note(at + e * bar / 8, bar / 4, high[static_cast<std::size_t>((e / 2) % 3)], 0.07f, e % 4 ? 0.3f : -0.3f, Timbre::Bell);
    }
    c.Normalize(kMusicRms);
    return c.Done();
}

ClipData Failed() {
    // Falling steps and a long low note, then a quiet minor bed.
    const double phrase = 3.0;
    const double bar = 4 * 60.0 / 80;
    Canvas c(phrase + 4 * bar, true, phrase);
    const int steps[] = {67, 66, 65};
    for (int i = 0; i < 3; ++i) c.Note(0.4 * i, 0.3, steps[i], 0.25f, 0, Timbre::Lead);
    c.Note(1.2, 1.4, 64, 0.25f, 0, Timbre::Lead);
    c.Note(1.2, 1.8, 40, 0.35f, 0, Timbre::Bass);
    const Scale scale{57, kMinor};
    const int chords[] = {0, 5, 3, 4};
    for (int b = 0; b < 4; ++b) {
        const double at = phrase + b * bar;
        const auto triad = Triad(scale, chords[b], 0);
        for (std::size_t i = 0; i < 3; ++i) c.Note(at, bar - 0.08, triad[i], 0.1f, -0.4f + 0.4f * i, Timbre::Pad);
        c.Note(at, bar * 0.9, scale.Pitch(chords[b] - 14), 0.18f, 0, Timbre::Bass);
    }
    c.Normalize(kMusicRms * 0.8f);
    return c.Done();
}

ClipData Click(double hzFrom, double hzTo, double seconds, float amp) {
    Canvas c(seconds, false);
    Mono m(static_cast<std::size_t>(seconds * kRate));
    Noise noise(7);
    double phase = 0;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        phase += (hzTo + (hzFrom - hzTo) * std::exp(-t * 60.0)) / kRate;
        const float tick = t < 0.002 ? 0.4f * noise() : 0.0f;  // the edge of the press
        m[i] = amp * (Sine()(phase) * static_cast<float>(std::exp(-t * 90.0)) + tick);
    }
    c.Add(0, m, 1, 0);
    return c.Done();
}

ClipData Unlock() {
    Canvas c(1.2, false);
    const int run[] = {84, 88, 91, 96};
    for (int i = 0; i < 4; ++i) c.Note(0.07 * i, 0.5, run[i], 0.3f, -0.3f + 0.2f * i, Timbre::Bell);
    return c.Done();
}

}  // namespace

std::string GameplayMusicFor(int landscape) {
    switch (landscape) {
        case 1:
            return std::string(kGameplayMusic) + ".hills";
        case 2:
            return std::string(kGameplayMusic) + ".desert";
        default:
            return std::string(kGameplayMusic) + ".forest";
    }
}

ClipData SynthesizeClip(const std::string& name) {
    if (name == kGameplayMusic || name == GameplayMusicFor(0)) return Forest();
    if (name == GameplayMusicFor(1)) return Hills();
    if (name == GameplayMusicFor(2)) return Desert();
    if (name == "menu_music") return Menu();
    if (name == "splash_music") return Splash();
    if (name == "level_complete") return Complete();
    if (name == "level_failed") return Failed();
    if (name == "button_press") return Click(1400, 800, 0.06, 0.5f);
    if (name == "car_unlock") return Unlock();
    return Click(900, 880, 0.05, 0.25f);
}

const std::vector<std::string>& KnownClips() {
    static const std::vector<std::string> names = {
        "splash_music", "button_press", "menu_music", GameplayMusicFor(0), GameplayMusicFor(1), GameplayMusicFor(2),
        "level_complete", "level_failed", "car_unlock"};
    return names;
}

ClipBank& ClipBank::Shared() {
    static ClipBank bank;
    return bank;
}

std::shared_ptr<const ClipData> ClipBank::Get(const std::string& name) {
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        auto& entry = slots_[name];
        if (!entry) entry = std::make_shared<Slot>();
        slot = entry;
    }
    // Made outside the bank's lock: a clip being made holds up only those who want it.
    std::call_once(slot->made, [&] { slot->clip = std::make_shared<const ClipData>(SynthesizeClip(name)); });
    return slot->clip;
}

}  // namespace app::audio
