#pragma once
// The mixer: follows the scene's audio sources frame by frame (a new play starts its clip
// from the beginning, a stop ends it, each new one-shot is a voice of its own), adds the
// vehicle, and renders 16-bit stereo at 44,100 Hz through a limiter, so that nothing clips
// (app/audio/Limiter.h). The window's audio callback and
// `sim --audio` use it alike; it never calls into the game.
//
// Volumes are the game's own: the music source at the volume the game set (0.001 when the
// sound switch is off), the effects at theirs. The switch is the music's alone: the engine,
// the tyres, the thumps and the effects sound whatever the music's volume.
//
// Not thread-safe: the window applies a frame with the audio device locked.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/audio/AudioScene.h"
#include "app/audio/Limiter.h"
#include "app/audio/VehicleSound.h"

namespace app::audio {

class Mixer {
public:
    Mixer();

    // The scene as one frame left it.
    void Apply(const AudioScene& scene);
    // The process ended: every voice stops at once and the sources are forgotten.
    void Silence();
    // Interleaved stereo frames.
    void Render(std::int16_t* out, std::size_t frames);
    void Render(float* out, std::size_t frames);

    std::size_t voices() const { return voices_.size(); }
    const VehicleSound& vehicle() const { return vehicle_; }

private:
    struct Voice {
        std::shared_ptr<const ClipData> clip;
        std::uint64_t source = 0;
        std::size_t position = 0;  // frames into the clip
        bool shot = false;         // a one-shot, not the source's own clip
        bool loop = false;
        bool music = false;
        bool stopping = false;     // fading out, then gone
        float gain = 0;            // now, ramped towards target
        float target = 0;
    };
    struct Followed {
        unsigned plays = 0;
        int lastShot = 0;
        bool seen = false;         // in the latest frame
    };
    void Start(const SourceView& source, const std::shared_ptr<const ClipData>& clip, bool shot);
    void RenderBlock(float* out, std::size_t frames);

    std::vector<Voice> voices_;
    std::map<std::uint64_t, Followed> followed_;
    VehicleSound vehicle_;
    Limiter limiter_;
};

}  // namespace app::audio
