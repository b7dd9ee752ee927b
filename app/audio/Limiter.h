#pragma once
// The mixer's last stage: a look-ahead peak limiter on the stereo sum. It sees each peak
// 64 frames (1.5 ms) before it plays it, and turns the gain down smoothly in that time so
// that no sample ever leaves louder than the ceiling, then lets the gain recover over about
// a tenth of a second. Below the ceiling the sound passes unchanged, only delayed. Both
// channels get the same gain, so the stereo picture stays put.
#include <array>
#include <cstddef>

namespace app::audio {

class Limiter {
public:
    Limiter();
    static constexpr std::size_t kLookahead = 64;  // frames
    static constexpr float kCeiling = 0.891f;      // -1 dBFS

    // Limits interleaved stereo in place (the output is the input kLookahead - 1 frames
    // earlier, turned down where it would pass the ceiling).
    void Process(float* stereo, std::size_t frames);
    // Forgets what it holds (the delayed frames are dropped).
    void Reset();

    // The gain applied to the latest frame given out (1: not limiting).
    float gain() const { return gain_; }

private:
    std::array<float, 2 * kLookahead> delay_{};   // the latest frames in, a ring
    std::array<float, kLookahead> held_{};        // the gains averaged for the output, a ring
    // The window's minimum of the gains wanted, as a queue of (frame number, gain) with
    // rising gains: its front is the minimum.
    struct Entry {
        std::size_t frame;
        float gain;
    };
    std::array<Entry, kLookahead> queue_{};
    std::size_t queueFront_ = 0, queueSize_ = 0;
    std::size_t frame_ = 0;     // frames taken in so far
    double heldSum_ = kLookahead;
    float released_ = 1;        // the gain after the hold and release
    float gain_ = 1;
};

}  // namespace app::audio
