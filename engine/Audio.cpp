/*
 * Turns playback requests into state that can be polled and into trace events, making no sound
 * itself.
 */
#include "engine/Audio.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/Trace.h"

namespace engine {

std::uint64_t AudioSource::NextId() {
    static std::uint64_t next = 0;
    return ++next;
}

void AudioSource::SetVolume(float v) {
    volume_ = v < 0 ? 0 : (v > 1 ? 1 : v);
    // Six decimals keep float noise out of the trace: 0.1f widens to about 0.1000000015 and is
    // written as 0.1.
    trace::Emit("audio", {{"source", TraceName()}, {"op", "volume"}, {"value", std::round(volume_ * 1e6) / 1e6}});
}

void AudioSource::Play() {
    // A source without a clip has nothing to play.
    playing_ = clip != nullptr;
    if (playing_) ++plays_;
    trace::Emit("audio", {{"source", TraceName()}, {"op", "play"}, {"clip", clip ? TraceFields(clip->name) : TraceFields(nullptr)}});
}

void AudioSource::Stop() {
    playing_ = false;
    trace::Emit("audio", {{"source", TraceName()}, {"op", "stop"}});
}

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& oneShot) {
    if (!oneShot) return;
    ++oneShots_;
    // The counter is raised first, so numbers start at 1 and the newest entry's equals oneShots();
    // the 17th shot drops number 1 and leaves 2 to 17.
    recentShots_.push_back({oneShots_, oneShot});
    if (recentShots_.size() > kRecentShots) recentShots_.pop_front();
    trace::Emit("audio", {{"source", TraceName()}, {"op", "oneshot"}, {"clip", oneShot->name}});
}

}  // namespace engine
