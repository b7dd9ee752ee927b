#include "app/audio/VehicleSound.h"

#include <algorithm>
#include <cmath>

namespace app::audio {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kDt = 1.0f / kRate;

// Per-sample step of a one-pole follower that settles in about `seconds`.
float Follow(float seconds) { return 1.0f - std::exp(-kDt / seconds); }

}  // namespace

void Biquad::LowPass(float hz, float q) {
    const float w = static_cast<float>(kTwoPi) * std::clamp(hz, 10.0f, 0.45f * kRate) * kDt;
    const float alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
    b0 = (1 - c) / 2 / a0;
    b1 = (1 - c) / a0;
    b2 = b0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
}

void Biquad::BandPass(float hz, float q) {
    const float w = static_cast<float>(kTwoPi) * std::clamp(hz, 10.0f, 0.45f * kRate) * kDt;
    const float alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
    b0 = alpha / a0;
    b1 = 0;
    b2 = -alpha / a0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
}

void VehicleSound::Set(const VehicleView& vehicle) {
    if (vehicle.present && known_) {
        // A counter that rose since the last frame is a landing or a hit to be heard.
        if (vehicle.landings > target_.landings) StartThump(0.9f, 0.1f);
        if (vehicle.impacts > target_.impacts) StartThump(1.0f, 1.0f);
        // A gear change: the engine dips for a moment and the box clunks.
        if (vehicle.running && target_.running && vehicle.gear != target_.gear) {
            shift_ = 1;
            StartThump(0.15f, 0.6f);
        }
    }
    known_ = vehicle.present;
    target_ = vehicle;
}

VehicleSound::VehicleSound() {
    rough_.LowPass(900.0f, 0.7f);
    tyreTop_.LowPass(4000.0f, 0.7f);
    TuneTyres();
}

void VehicleSound::Silence() {
    target_ = {};
    known_ = false;
    level_ = tyreLevel_ = crunchLevel_ = grain_ = shift_ = 0;
    for (auto& t : thumps_) t = {};
}

float VehicleSound::engineHz() const {
    // Four cylinders, four strokes: two firings a revolution.
    return rpm_ / 60.0f * 2.0f;
}

void VehicleSound::StartThump(float amp, float bright) {
    // The oldest of the four thumps makes way.
    auto oldest = std::max_element(thumps_.begin(), thumps_.end(), [](const Thump& a, const Thump& b) { return a.age < b.age; });
    *oldest = {0, amp, bright, 0, 0, {}};
    oldest->knock.LowPass(300.0f + 250.0f * bright, 0.8f);
}

float VehicleSound::NextNoise(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state) / 2147483648.0f - 1.0f;
}

float VehicleSound::NextEngine() {
    const bool on = target_.present && target_.running;
    const float rpmTarget = std::clamp(std::isfinite(target_.rpm) ? target_.rpm : 0.0f, kIdleRpm, kMaxRpm);
    const float throttleTarget = std::clamp(std::isfinite(target_.throttle) ? std::fabs(target_.throttle) : 0.0f, 0.0f, 1.0f);
    rpm_ += (rpmTarget - rpm_) * Follow(0.04f);
    throttle_ += (throttleTarget - throttle_) * Follow(0.05f);
    const float rev = (rpm_ - kIdleRpm) / (kMaxRpm - kIdleRpm);
    const float levelTarget = on ? 0.35f + 0.45f * throttle_ + 0.2f * rev : 0.0f;
    level_ += (levelTarget - level_) * Follow(0.08f);
    shift_ = std::max(0.0f, shift_ - kDt / 0.22f);
    if (level_ < 1e-5f) return 0;

    phase_ += engineHz() * kDt;
    phase_ -= std::floor(phase_);
    // The firing pulses as a harmonic series (sin kx by the Chebyshev recurrence), brighter
    // the harder the engine works.
    const double x = kTwoPi * phase_;
    const double c2 = 2 * std::cos(x);
    double prev = 0, cur = std::sin(x), sum = 0;
    if (weightAge_++ % 64 == 0) {
        // The tilt follows the throttle slowly enough to be worked out every 64 samples.
        const float tilt = 0.9f - 0.35f * throttle_;
        for (int k = 1; k <= kHarmonics; ++k) weights_[static_cast<std::size_t>(k - 1)] = std::pow(static_cast<float>(k), -tilt);
    }
    for (int k = 1; k <= kHarmonics; ++k) {
        sum += cur * weights_[static_cast<std::size_t>(k - 1)];
        const double next = c2 * cur - prev;
        prev = cur;
        cur = next;
    }
    // Combustion roughness: low noise swelling and fading over the first third of each
    // firing (a smooth window, so its edges add no clicks), more under load.
    const float roughLow = rough_(NextNoise(engineNoise_));
    const float window = phase_ < 1.0 / 3 ? std::sin(static_cast<float>(kTwoPi * 1.5 * phase_)) : 0.0f;
    const float rough = (0.45f + 1.2f * throttle_) * window * window * roughLow;
    return level_ * (1.0f - 0.75f * shift_) * (0.3f * static_cast<float>(sum) + rough);
}

void VehicleSound::TuneTyres() {
    const float speed = std::isfinite(target_.speed) ? std::fabs(target_.speed) : 0.0f;
    for (auto& f : roll_) f.LowPass(std::min(400.0f, 90.0f + 10.0f * speed), 0.7f);
    for (auto& f : crunch_) f.BandPass(crunchHz_, 1.1f);
}

float VehicleSound::NextTyres() {
    const float speed = std::isfinite(target_.speed) ? std::fabs(target_.speed) : 0.0f;
    const float touching = std::clamp(target_.wheelsTouching, 0, 4) / 4.0f;
    const float grip = std::isfinite(target_.grip) ? std::clamp(target_.grip, 0.0f, 1.0f) : 1.0f;
    const float slip = std::isfinite(target_.slip) ? std::clamp(target_.slip, 0.0f, 1.0f) : 0.0f;
    const float rolling = target_.present ? touching * std::min(1.0f, speed / 10.0f) : 0.0f;
    // Sliding and loose ground (less grip) crunch: louder, and brighter the more they slip.
    const float loose = std::clamp((1.0f - grip) * 1.5f + slip, 0.0f, 1.0f);
    tyreLevel_ += (rolling - tyreLevel_) * Follow(0.06f);
    crunchLevel_ += (rolling * (0.1f + 1.2f * slip + 0.6f * (1.0f - grip)) - crunchLevel_) * Follow(0.06f);
    crunchHz_ += (std::min(2000.0f, 450.0f + 25.0f * speed + 900.0f * slip) - crunchHz_) * Follow(0.1f);
    if (tuneAge_++ % 32 == 0) TuneTyres();
    if (tyreLevel_ < 1e-5f && crunchLevel_ < 1e-5f) return 0;

    const float n = NextNoise(tyreNoise_);
    // The roll: the noise of the tread on the ground, low, rising a little with speed.
    const float roll = roll_[1](roll_[0](n));
    // The crunch: grit under the tread, grains at a rate that grows with the looseness.
    const float rate = 60.0f + 500.0f * loose;  // grains a second
    grain_ *= 0.9965f;                          // each one dies in about 6 ms
    if ((NextNoise(tyreNoise_) * 0.5f + 0.5f) < rate * kDt) grain_ = std::max(grain_, 0.5f + 0.5f * std::fabs(NextNoise(tyreNoise_)));
    const float grit = crunch_[1](crunch_[0](n)) * (0.35f + grain_);
    return tyreTop_(2.2f * tyreLevel_ * roll + 1.6f * crunchLevel_ * grit);
}

float VehicleSound::NextThumps() {
    float out = 0;
    for (auto& t : thumps_) {
        if (t.age > 0.6f) continue;
        // A falling low tone; at its front a burst of low noise, and for a hit the knock of
        // the body against the obstacle, a short ring a little higher.
        t.phase += (45.0 + 85.0 * std::exp(-t.age * 25.0)) * kDt;
        t.ring += 210.0 * kDt;
        const float body = std::sin(static_cast<float>(kTwoPi * t.phase)) * std::exp(-t.age * 8.0f);
        const float knock = t.knock(NextNoise(thumpNoise_)) * std::exp(-t.age * 35.0f) * (0.5f + 0.5f * t.bright);
        const float ring = t.bright * 0.35f * std::sin(static_cast<float>(kTwoPi * t.ring)) * std::exp(-t.age * 18.0f);
        out += t.amp * (body + knock + ring);
        t.age += kDt;
    }
    return out;
}

void VehicleSound::Render(float* stereo, std::size_t frames, float gain) {
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = gain * (0.27f * NextEngine() + 0.25f * NextTyres() + 0.6f * NextThumps());
        stereo[2 * i] += v;
        stereo[2 * i + 1] += v;
    }
}

}  // namespace app::audio
