#pragma once
// The game's clips as sound. There are no recordings: every clip the scenes name is
// synthesized from a fixed recipe the first time it is asked for, so a clip is the same
// samples on every machine and in every run.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace app::audio {

inline constexpr int kRate = 44100;  // frames per second of everything the mixer handles

// Interleaved stereo, left then right, 16 bits a sample (a minute of music is 10 MB).
struct ClipData {
    std::vector<std::int16_t> samples;
    // Where a looping play goes back to at the end: 0 repeats the whole clip; a jingle
    // with a calm bed after it repeats only the bed.
    std::size_t loopFrom = 0;
    std::size_t frames() const { return samples.size() / 2; }
    // Sample i as -1..1.
    float At(std::size_t i) const { return static_cast<float>(samples[i]) * (1.0f / 32768.0f); }
};

// The level's track is one clip name with an arrangement for each landscape.
inline constexpr const char* kGameplayMusic = "gameplay_music";
// The name of the level track's arrangement for a landscape (0 forest, 1 hills, 2 desert;
// another number is the forest's).
std::string GameplayMusicFor(int landscape);

// The clip of a name: the music ("splash_music", "menu_music", and "gameplay_music" with its
// landscape arrangements "gameplay_music.forest", ".hills", ".desert"), each a piece of
// several phrases that loops after 45 s or more; the jingles ("level_complete",
// "level_failed"), each a short phrase and then a calm bed that the loop repeats; the
// effects ("button_press", "car_unlock"). A name without a recipe is a short soft tick, so a
// clip added to a scene is heard at all.
ClipData SynthesizeClip(const std::string& name);

// Every clip with a recipe, in the order a run first hears them (the loading screen's track
// first).
const std::vector<std::string>& KnownClips();

// Clips made once and shared; safe to ask from any thread (a clip another thread is making
// is waited for, not made twice).
class ClipBank {
public:
    std::shared_ptr<const ClipData> Get(const std::string& name);
    // The process's own bank: a clip is the same wherever it is heard, so every tape and
    // the window share what is made.
    static ClipBank& Shared();

private:
    struct Slot {
        std::once_flag made;
        std::shared_ptr<const ClipData> clip;
    };
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Slot>> slots_;
};

}  // namespace app::audio
