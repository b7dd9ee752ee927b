#include "game/Scripts/Managers/SoundManager.h"

#include "engine/Engine.h"
#include "engine/Fields.h"

constexpr auto SoundManager::Operations() {
    // Bindable from buttons; the scenes call the clip operations in code.
    return engine::OperationTable<SoundManager>({
        {"PlayButtonSfx", &SoundManager::PlayButtonSfx},
        {"StopBgMusic", &SoundManager::StopBgMusic},
    });
}

SoundManager::SoundManager() { RegisterOperations<SoundManager>(); }

void SoundManager::Awake() {
    // A copy that comes back with a reloaded first scene goes; the first manager and the
    // track it plays stay.
    if (Instance.alive() && !Instance.Is(this)) {
        engine::Destroy(gameObject());
        return;
    }
    Instance = refAs<SoundManager>();
    engine::DontDestroyOnLoad(gameObject());
}

void SoundManager::PlayButtonSfx() { PlayCustomClip(buttonPressAudio); }

void SoundManager::StopBgMusic() {
    if (engine::AudioSource* bg = bgAudioSource.get()) bg->Stop();
}

void SoundManager::PlayCustomBgMusic(const std::shared_ptr<engine::AudioClip>& clip) {
    engine::AudioSource* bg = bgAudioSource.get();
    if (!bg) return;
    // Always from the beginning, also when the clip is the one already playing.
    bg->Stop();
    bg->clip = clip;
    if (clip) bg->Play();
}

void SoundManager::PlayCustomClip(const std::shared_ptr<engine::AudioClip>& clip) {
    if (!clip) return;
    // One-shots overlap whatever the effects source is already playing.
    if (engine::AudioSource* sfx = sfxAudioSource.get()) sfx->PlayOneShot(clip);
}

void SoundManager::Describe(engine::FieldTable<SoundManager>& t) {
    using S = SoundManager;
    t.Field("bgAudioSource", &S::bgAudioSource)
        .Field("sfxAudioSource", &S::sfxAudioSource)
        .Field("splashAudio", &S::splashAudio)
        .Field("mmAudio", &S::mmAudio)
        .Field("gpAudio", &S::gpAudio)
        .Field("buttonPressAudio", &S::buttonPressAudio)
        .Field("levelCompleteAudio", &S::levelCompleteAudio)
        .Field("levelFailedAudio", &S::levelFailedAudio)
        .Field("carUnlockAudio", &S::carUnlockAudio);
}
