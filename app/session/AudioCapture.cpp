/*
 * Takes a snapshot of what is to be heard: the active audio sources and the current car, copied
 * from the running engine into one scene. CaptureAudio first finds the music source and the
 * landscape, since both shape how a source is described, then walks the engine's objects and adds
 * the car last. Clips are looked up by name in the caller's bank, so the scene refers to the
 * bank's data instead of the engine's clips.
 */
#include "app/session/AudioCapture.h"

#include <algorithm>

#include "engine/Audio.h"
#include "engine/Engine.h"
#include "game/Level/LevelGround.h"
#include "game/Scripts/Managers/GameManager.h"
#include "game/Scripts/Managers/SoundManager.h"
#include "vehicle/VehicleController.h"

namespace app {

using audio::ClipBank;
using audio::ClipData;
using audio::SourceView;
using audio::VehicleView;

namespace {

// What a clip of the scenes sounds like here: the level's track in the arrangement of the
// landscape being played.
std::shared_ptr<const ClipData> ClipOf(const std::shared_ptr<engine::AudioClip>& clip, int landscape, ClipBank& bank) {
    if (!clip) return nullptr;
    // Only the gameplay track varies with the landscape; any other name goes to the bank
    // unchanged.
    return bank.Get(clip->name == audio::kGameplayMusic ? audio::GameplayMusicFor(landscape) : clip->name);
}

SourceView ViewOf(const engine::AudioSource& source, const engine::AudioSource* music, int landscape, ClipBank& bank) {
    SourceView v;
    v.id = source.id();
    v.clip = ClipOf(source.clip, landscape, bank);
    v.loop = source.loop;
    v.volume = source.volume();
    v.playing = source.isPlaying();
    v.plays = source.plays();
    // Matched by address, not by clip: another source playing the same clip is not marked, and
    // with a null `music` none is.
    v.music = &source == music;
    for (const auto& shot : source.recentOneShots()) v.shots.push_back({shot.number, ClipOf(shot.clip, landscape, bank)});
    return v;
}

VehicleView ViewOf(const vehicle::VehicleController& car) {
    const auto& t = car.telemetry();
    VehicleView v;
    v.present = true;
    v.running = car.engineRunning();
    v.rpm = t.rpm;
    v.throttle = t.throttle;
    v.gear = t.gear;
    v.speed = t.forwardSpeed;
    v.slip = t.slip;
    v.grip = t.grip;
    v.wheelsTouching = t.wheelsTouching;
    v.landings = t.landings;
    v.impacts = t.impacts;
    return v;
}

}  // namespace

audio::AudioScene CaptureAudio(const engine::Engine& engine, ClipBank& bank) {
    audio::AudioScene scene;
    const SoundManager* manager = SoundManager::Instance.get();
    const engine::AudioSource* music = manager ? manager->bgAudioSource.get() : nullptr;
    const LevelGround* ground = LevelGround::Instance.get();
    // Landscape 0 is used while there is no ground or it has no landscape.
    const int landscape = ground && ground->landscape() ? ground->landscape()->landscape : 0;
    engine.ForEachObject(
        [&](engine::GameObject& g) {
            for (const auto& c : g.components())
                if (const auto* s = dynamic_cast<const engine::AudioSource*>(c.get()); s && s->isActiveAndEnabled())
                    scene.sources.push_back(ViewOf(*s, music, landscape, bank));
        },
        false);
    // With no manager, no car or an inactive one, scene.vehicle stays as constructed, since
    // `present` is set only in ViewOf.
    if (const GameManager* gm = GameManager::Instance.get())
        if (const vehicle::VehicleController* car = gm->currentCarScript.get();
            car && car->gameObject().activeInHierarchy())
            scene.vehicle = ViewOf(*car);
    return scene;
}

}  // namespace app
