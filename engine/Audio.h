#pragma once
// The audio model: clips and sources. Rendering belongs to a back end; the headless run
// only traces what the sources are told to do.
#include <memory>
#include <string>

#include "engine/Assets.h"
#include "engine/Fields.h"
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

    void Awake() override {
        if (playOnAwake && clip) Play();
    }
    static void Describe(FieldTable<AudioSource>& t) {
        t.Field("channel", &AudioSource::channel)
            .Field("clip", &AudioSource::clip)
            .Field("loop", &AudioSource::loop)
            .Field("volume", &AudioSource::volume_)
            .Field("playOnAwake", &AudioSource::playOnAwake);
    }

private:
    std::string TraceName() const { return channel.empty() ? gameObject().name() : channel; }
    float volume_ = 1;
    bool playing_ = false;
    int oneShots_ = 0;
};

}  // namespace engine
