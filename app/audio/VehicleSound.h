#pragma once
// The player vehicle as sound: its engine from rpm and throttle, the tyres on loose ground,
// and a thump for each hard landing and solid hit. Synthesized sample by sample from the
// telemetry of the latest frame, so nothing is recorded and nothing repeats audibly.
#include <array>
#include <cstddef>
#include <cstdint>

#include "app/audio/AudioScene.h"

namespace app::audio {

class VehicleSound {
public:
    static constexpr float kIdleRpm = 850;  // what a running engine turns at least
    static constexpr float kMaxRpm = 6500;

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
        float bright = 0;  // 0 a dull landing, 1 the crack of a hit
        double phase = 0;
    };
    void StartThump(float amp, float bright);
    float NextEngine();
    float NextTyres();
    float NextThumps();

    VehicleView target_;
    bool known_ = false;       // a vehicle was seen: its counters are the baseline
    float rpm_ = kIdleRpm;     // smoothed towards the target
    float throttle_ = 0;
    float level_ = 0;          // engine loudness, smoothed (fades in at start, out at stop)
    float shift_ = 0;          // 1 at a gear change, falling: the engine dips
    float tyreLevel_ = 0;
    double phase_ = 0;         // engine cycle, in firings
    float band_ = 0, low_ = 0; // the tyre noise filter's state
    float roughLow_ = 0;       // the engine's combustion noise, filtered
    std::uint32_t noise_ = 0x2545F491u;
    std::array<Thump, 4> thumps_{};
    static constexpr int kHarmonics = 10;
    std::array<float, kHarmonics> weights_{};
    unsigned weightAge_ = 0;
};

}  // namespace app::audio
