#include "app/audio/Limiter.h"

#include <algorithm>
#include <cmath>

#include "app/audio/Clips.h"

namespace app::audio {

namespace {

// Per frame, the share of the way back to full gain: about 80 ms to recover.
const float kRelease = 1.0f - std::exp(-1.0f / (0.08f * kRate));

}  // namespace

Limiter::Limiter() { held_.fill(1.0f); }

void Limiter::Reset() { *this = Limiter{}; }

void Limiter::Process(float* stereo, std::size_t frames) {
    constexpr std::size_t L = kLookahead;
    for (std::size_t i = 0; i < frames; ++i) {
        float& left = stereo[2 * i];
        float& right = stereo[2 * i + 1];
        // A sample that is not a number is silence.
        if (!std::isfinite(left)) left = 0;
        if (!std::isfinite(right)) right = 0;
        // The gain this frame needs to stay under the ceiling.
        const float peak = std::max(std::fabs(left), std::fabs(right));
        const float wanted = peak > kCeiling ? kCeiling / peak : 1.0f;
        // The least of the gains wanted over the latest L frames: the one that left the
        // window goes, this one comes in behind every larger one.
        if (queueSize_ > 0 && queue_[queueFront_].frame + L <= frame_) {
            queueFront_ = (queueFront_ + 1) % L;
            --queueSize_;
        }
        while (queueSize_ > 0 && queue_[(queueFront_ + queueSize_ - 1) % L].gain >= wanted) --queueSize_;
        queue_[(queueFront_ + queueSize_) % L] = {frame_, wanted};
        ++queueSize_;
        const float least = queue_[queueFront_].gain;
        // Down at once to what the window needs; back up slowly.
        released_ = std::min(least, released_ + (1.0f - released_) * kRelease);
        // Averaged over the window, so the gain glides down over the look-ahead and reaches
        // what a peak needs as it plays.
        heldSum_ += released_ - held_[frame_ % L];
        held_[frame_ % L] = released_;
        gain_ = std::min(1.0f, static_cast<float>(heldSum_ / L));
        // Out goes the frame taken in L - 1 frames ago; in comes this one.
        const std::size_t slot = (frame_ + 1) % L;  // the oldest frame held, L - 1 ago
        const float inLeft = left, inRight = right;
        const std::size_t here = frame_ % L;
        delay_[2 * here] = inLeft;
        delay_[2 * here + 1] = inRight;
        left = delay_[2 * slot] * gain_;
        right = delay_[2 * slot + 1] * gain_;
        ++frame_;
    }
}

}  // namespace app::audio
