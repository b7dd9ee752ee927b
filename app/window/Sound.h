#pragma once
// The window's sound: the mixer (app/audio) behind an SDL2 audio device. Each frame the
// window hands it the scene; SDL's audio thread pulls the samples. The clips are made on a
// thread of their own as soon as the device opens (the loading screen's track first), so a
// frame never waits for a minute of music to be synthesized, unless it asks for a clip that
// thread has not reached yet: then it makes that one itself (and where no thread can be
// started, every clip is made so). Without a device (a server, CI) the game plays silently,
// after one line saying so, and makes no clip.
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>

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
    // What this frame left to be heard (read before the device is locked, so the audio
    // thread waits only for the hand-over).
    void Frame(const audio::AudioScene& scene);

    // How the callbacks kept up, over all of them so far: how many ran, how many took longer
    // to mix than their buffer lasts (each one an underrun), and the seconds spent mixing
    // and of sound mixed.
    struct Stats {
        std::uint64_t callbacks = 0, late = 0;
        double busySeconds = 0, bufferSeconds = 0;
        // The share of the buffer time the callbacks spent mixing.
        double load() const { return bufferSeconds > 0 ? busySeconds / bufferSeconds : 0; }
    };
    // A copy taken under the device's lock, which the audio thread holds while it writes
    // them; all zero without a device.
    Stats stats() const;
    std::uint64_t late() const { return stats().late; }
    double load() const { return stats().load(); }
    std::uint64_t callbacks() const { return stats().callbacks; }
    // One line on how the sound kept up: "sound: 51680 callbacks (600.1 s of sound), 0
    // underruns, mixing took 0.6% of the buffer time"; empty without a device.
    std::string Summary() const;

private:
    static void Callback(void* self, Uint8* stream, int bytes);

    SDL_AudioDeviceID device_ = 0;
    bool ownsSubsystem_ = false;
    audio::Mixer mixer_;
    // Written by the audio thread in the callback (SDL holds the device's lock around it),
    // read only with the device locked.
    Stats stats_;
#ifndef __EMSCRIPTEN__  // LLVM 14's library has no jthread, and a page no thread to start
    std::jthread making_;  // makes every clip ahead of need; stops between clips at the end
#endif
};

}  // namespace app::window
