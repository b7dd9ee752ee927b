#pragma once
// The app-wide audio singleton: a music source, an effects source and the game's clips.
#include <memory>

#include "engine/Assets.h"
#include "engine/Audio.h"
#include "engine/FieldTable.h"
#include "engine/Object.h"

class SoundManager : public engine::Component {
    DUSTLINE_COMPONENT(SoundManager)
public:
    engine::Ref<engine::AudioSource> bgAudioSource;
    engine::Ref<engine::AudioSource> sfxAudioSource;
    std::shared_ptr<engine::AudioClip> splashAudio;
    std::shared_ptr<engine::AudioClip> mmAudio;
    std::shared_ptr<engine::AudioClip> gpAudio;
    std::shared_ptr<engine::AudioClip> buttonPressAudio;
    std::shared_ptr<engine::AudioClip> levelCompleteAudio;
    std::shared_ptr<engine::AudioClip> levelFailedAudio;
    std::shared_ptr<engine::AudioClip> carUnlockAudio;

    static inline engine::Ref<SoundManager> Instance;

    SoundManager();
    // The operations that buttons, delayed calls and scripts reach by name, in one table.
    static constexpr auto Operations();
    void Awake() override;

    void PlayButtonSfx();
    void StopBgMusic();
    void PlayCustomBgMusic(const std::shared_ptr<engine::AudioClip>& clip);
    void PlayCustomClip(const std::shared_ptr<engine::AudioClip>& clip);

    static void Describe(engine::FieldTable<SoundManager>& t);
};
