#pragma once
// The window's sound: the mixer (app/audio) behind an SDL2 audio device. Each frame the
// window hands it the scene; SDL's audio thread pulls the samples. Without a device (a
// server, CI) the game plays silently, after one line saying so.
#include <cstdint>
#include <ostream>
#include <string>

#include <SDL.h>

#include "app/audio/Clips.h"
#include "app/audio/Mixer.h"

namespace engine {
class Engine;
}

namespace app::window {

class Sound {
public:
    // Opens the default output device, or says on `out` why there is none.
    explicit Sound(std::ostream& out);
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    bool open() const { return device_ != 0; }
    // The scene as this frame left it.
    void Frame(const engine::Engine& engine);

    // Callbacks whose mixing took longer than the buffer lasts (each one an underrun), and
    // the share of the buffer time the callbacks spent, over all callbacks so far.
    std::uint64_t late() const { return late_; }
    double load() const { return bufferSeconds_ > 0 ? busySeconds_ / bufferSeconds_ : 0; }
    std::uint64_t callbacks() const { return callbacks_; }
    // One line on how the sound kept up: "sound: 51680 callbacks (600.1 s of sound), 0
    // underruns, mixing took 0.6% of the buffer time"; empty without a device.
    std::string Summary() const;

private:
    static void Callback(void* self, Uint8* stream, int bytes);

    SDL_AudioDeviceID device_ = 0;
    bool ownsSubsystem_ = false;
    audio::ClipBank bank_;
    audio::Mixer mixer_;
    // Written by the audio thread, read with the device locked.
    std::uint64_t late_ = 0, callbacks_ = 0;
    double busySeconds_ = 0, bufferSeconds_ = 0;
};

}  // namespace app::window
