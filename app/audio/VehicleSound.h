#pragma once
// The player vehicle as sound: its engine from rpm and throttle, the tyres on the ground
// (a low roll, and a crunch of grit that grows louder and brighter as they slip, more on
// loose sand), and a thump for each hard landing and solid hit, low and round. Synthesized
// sample by sample from the telemetry of the latest frame, so nothing is recorded and
// nothing repeats audibly. Every noise in it is filtered: nothing hisses above a few kHz.
#include <array>
#include <cstddef>
#include <cstdint>

#include "app/audio/AudioScene.h"

namespace app::audio {

// A two-pole filter (the audio cookbook's biquads), transposed direct form II.
struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1 = 0, z2 = 0;
    void LowPass(float hz, float q);
    void BandPass(float hz, float q);  // unit gain at the centre
    float operator()(float x) {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

class VehicleSound {
public:
    static constexpr float kIdleRpm = 850;  // what a running engine turns at least
    static constexpr float kMaxRpm = 6500;

    VehicleSound();

    // The vehicle as the latest frame left it.
    void Set(const VehicleView& vehicle);
    // Adds the vehicle's sound, times gain, into interleaved stereo.
    void Render(float* stereo, std::size_t frames, float gain);
    // Everything stops at once (the process ended).
    void Silence();

    // The engine's firing frequency now, in Hz (what a listener hears as its pitch).
    float engineHz() const;

private:
    struct Thump {
        float age = 1e9f;  // seconds since it started; large: not sounding
        float amp = 0;
        float bright = 0;  // 0 a dull landing, 1 the knock of a hit
        double phase = 0, ring = 0;
        Biquad knock;      // the noise at its front, kept low
    };
    void StartThump(float amp, float bright);
    float NextEngine();
    float NextTyres();
    float NextThumps();
    static float NextNoise(std::uint32_t& state);
    void TuneTyres();

    VehicleView target_;
    bool known_ = false;       // a vehicle was seen: its counters are the baseline
    float rpm_ = kIdleRpm;     // smoothed towards the target
    float throttle_ = 0;
    float level_ = 0;          // engine loudness, smoothed (fades in at start, out at stop)
    float shift_ = 0;          // 1 at a gear change, falling: the engine dips
    float tyreLevel_ = 0;      // how loud the tyres roll, smoothed
    float crunchLevel_ = 0;    // how loud they crunch (rises with slip and loose ground), smoothed
    float crunchHz_ = 600;     // the crunch's centre, rising with slip
    float grain_ = 0;          // the crunch's grit: random grains, each dying in a few ms
    double phase_ = 0;         // engine cycle, in firings
    std::array<Biquad, 2> roll_{}, crunch_{};
    Biquad tyreTop_;           // a last low-pass over the tyres
    Biquad rough_;             // the engine's combustion noise, kept below about 1 kHz
    unsigned tuneAge_ = 0;
    // Each part's own noise, so one part sounding never changes what another plays.
    std::uint32_t engineNoise_ = 0x2545F491u, tyreNoise_ = 0x9E3779B9u, thumpNoise_ = 0x6C8E9CF5u;
    std::array<Thump, 4> thumps_{};
    static constexpr int kHarmonics = 10;
    std::array<float, kHarmonics> weights_{};
    unsigned weightAge_ = 0;
};

}  // namespace app::audio
