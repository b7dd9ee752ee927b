#pragma once
// The game's clips as sound. There are no recordings: every clip the scenes name is
// synthesized from a fixed recipe the first time it is asked for, so a clip is the same
// samples on every machine and in every run.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace app::audio {

inline constexpr int kRate = 44100;  // frames per second of everything the mixer handles

// Interleaved stereo, left then right, -1..1.
struct ClipData {
    std::vector<float> samples;
    std::size_t frames() const { return samples.size() / 2; }
};

// The clip of a name: the music loops ("splash_music", "menu_music", "gameplay_music"), the
// jingles ("level_complete", "level_failed"), the effects ("button_press", "car_unlock").
// A name without a recipe is a short soft tick, so a clip added to a scene is heard at all.
ClipData SynthesizeClip(const std::string& name);

// Clips made once and shared; safe to ask from any thread.
class ClipBank {
public:
    std::shared_ptr<const ClipData> Get(const std::string& name);

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const ClipData>> clips_;
};

}  // namespace app::audio
