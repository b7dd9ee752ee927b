#pragma once
// The audio model: clips and sources. Rendering belongs to a back end (the mixer reads the
// sources each frame); the headless run only traces what the sources are told to do.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "engine/Assets.h"
#include "engine/FieldTable.h"
#include "engine/Object.h"

namespace engine {

class AudioSource : public Component {
    DUSTLINE_COMPONENT(AudioSource)
public:
    std::string channel;  // the source's name in the trace ("bg", "sfx")
    std::shared_ptr<AudioClip> clip;
    bool loop = false;
    bool playOnAwake = false;

    float volume() const { return volume_; }
    void SetVolume(float v);
    bool isPlaying() const { return playing_; }
    void Play();
    void Stop();
    void PlayOneShot(const std::shared_ptr<AudioClip>& oneShot);
    int oneShots() const { return oneShots_; }

    // What a back end needs to follow the source from frame to frame without being told:
    // a number that is the same for no other source in the process, how many times Play
    // has started the clip (a new number is a restart from the beginning, also of the same
    // clip), and the latest one-shots with their running numbers (oneShots() is the number
    // of the newest one).
    struct FiredShot {
        int number;
        std::shared_ptr<AudioClip> clip;
    };
    std::uint64_t id() const { return id_; }
    unsigned plays() const { return plays_; }
    const std::deque<FiredShot>& recentOneShots() const { return recentShots_; }

    void Awake() override {
        if (playOnAwake && clip) Play();
    }
    static void Describe(FieldTable<AudioSource>& t);

private:
    std::string TraceName() const { return channel.empty() ? gameObject().name() : channel; }
    static constexpr std::size_t kRecentShots = 16;  // far more than a frame ever fires
    static std::uint64_t NextId();
    float volume_ = 1;
    bool playing_ = false;
    int oneShots_ = 0;
    std::uint64_t id_ = NextId();
    unsigned plays_ = 0;
    std::deque<FiredShot> recentShots_;
};

}  // namespace engine
