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

void VehicleSound::Silence() {
    target_ = {};
    known_ = false;
    level_ = tyreLevel_ = shift_ = 0;
    for (auto& t : thumps_) t = {};
}

float VehicleSound::engineHz() const {
    // Four cylinders, four strokes: two firings a revolution.
    return rpm_ / 60.0f * 2.0f;
}

void VehicleSound::StartThump(float amp, float bright) {
    // The oldest of the four thumps makes way.
    auto oldest = std::max_element(thumps_.begin(), thumps_.end(), [](const Thump& a, const Thump& b) { return a.age < b.age; });
    *oldest = {0, amp, bright, 0};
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
    // Combustion roughness: noise in the first part of each firing, more under load.
    noise_ ^= noise_ << 13;
    noise_ ^= noise_ >> 17;
    noise_ ^= noise_ << 5;
    const float n = static_cast<float>(noise_) / 2147483648.0f - 1.0f;
    roughLow_ += (n - roughLow_) * 0.2f;  // about 1.5 kHz and down: a rasp, not a hiss
    const float rough = phase_ < 0.25 ? (0.2f + 0.5f * throttle_) * roughLow_ : 0.0f;
    return level_ * (1.0f - 0.75f * shift_) * (0.3f * static_cast<float>(sum) + rough);
}

float VehicleSound::NextTyres() {
    const float speed = std::isfinite(target_.speed) ? std::fabs(target_.speed) : 0.0f;
    const float touching = std::clamp(target_.wheelsTouching, 0, 4) / 4.0f;
    const float grip = std::isfinite(target_.grip) ? target_.grip : 1.0f;
    const float slip = std::isfinite(target_.slip) ? target_.slip : 0.0f;
    // Loose ground (less grip) and sliding crunch more; even a dirt track rustles.
    const float loose = std::clamp((1.0f - grip) * 2.0f + slip, 0.0f, 1.0f);
    const float levelTarget = target_.present ? touching * std::min(1.0f, speed / 10.0f) * (0.25f + 0.75f * loose) : 0.0f;
    tyreLevel_ += (levelTarget - tyreLevel_) * Follow(0.06f);
    if (tyreLevel_ < 1e-5f) return 0;
    noise_ ^= noise_ << 13;
    noise_ ^= noise_ >> 17;
    noise_ ^= noise_ << 5;
    const float n = static_cast<float>(noise_) / 2147483648.0f - 1.0f;
    // A state-variable band-pass that rises with speed: gravel hiss, not white noise.
    const float centre = std::min(2500.0f, 300.0f + 60.0f * speed);
    const float f = 2.0f * std::sin(static_cast<float>(kTwoPi / 2) * centre * kDt);
    const float q = 0.9f;
    const float high = n - low_ - q * band_;
    band_ += f * high;
    low_ += f * band_;
    return tyreLevel_ * 0.9f * band_;
}

float VehicleSound::NextThumps() {
    float out = 0;
    for (auto& t : thumps_) {
        if (t.age > 0.6f) continue;
        // A falling low tone with a burst of noise at its front; a hit adds a crack.
        t.phase += (40.0 + 70.0 * std::exp(-t.age * 25.0)) * kDt;
        const float body = std::sin(static_cast<float>(kTwoPi * t.phase)) * std::exp(-t.age * 9.0f);
        noise_ ^= noise_ << 13;
        noise_ ^= noise_ >> 17;
        noise_ ^= noise_ << 5;
        const float n = static_cast<float>(noise_) / 2147483648.0f - 1.0f;
        const float crack = n * std::exp(-t.age * (60.0f - 30.0f * t.bright)) * (0.2f + 0.5f * t.bright);
        out += t.amp * (body + crack);
        t.age += kDt;
    }
    return out;
}

void VehicleSound::Render(float* stereo, std::size_t frames, float gain) {
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = gain * (0.45f * NextEngine() + 0.3f * NextTyres() + 0.7f * NextThumps());
        stereo[2 * i] += v;
        stereo[2 * i + 1] += v;
    }
}

}  // namespace app::audio
