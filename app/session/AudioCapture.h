#pragma once
// What the mixer hears of the running game (app/audio/AudioScene.h), read from its scenes.
#include "app/audio/AudioScene.h"
#include "app/audio/Clips.h"

namespace engine {
class Engine;
}

namespace app {

// Every active audio source, and the vehicle the level spawned for the player. Clips come
// from the bank (made there the first time); the level's track is the arrangement of the
// landscape being played.
audio::AudioScene CaptureAudio(const engine::Engine& engine, audio::ClipBank& bank);

}  // namespace app
