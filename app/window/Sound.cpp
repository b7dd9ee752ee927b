#include "app/window/Sound.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "app/audio/AudioScene.h"

namespace app::window {

Sound::Sound(std::ostream& out) {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            out << "dustline play: no sound device (" << SDL_GetError() << "); playing silently\n";
            return;
        }
        ownsSubsystem_ = true;
    }
    SDL_AudioSpec want{};
    want.freq = audio::kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;  // 11.6 ms: short enough that a click answers the press at once
    want.callback = &Sound::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The mixer's format is the only one it makes; SDL converts for a device that wants another.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        out << "dustline play: no sound device (" << SDL_GetError() << "); playing silently\n";
        return;
    }
    SDL_PauseAudioDevice(device_, 0);
    // Where no thread can be started (a WebAssembly build without threads), each clip is
    // made when a frame first asks for it, as `sim --audio` does.
#ifndef __EMSCRIPTEN__
    try {
        making_ = std::jthread([](std::stop_token stop) {
            for (const std::string& name : audio::KnownClips()) {
                if (stop.stop_requested()) return;
                audio::ClipBank::Shared().Get(name);
            }
        });
    } catch (const std::system_error&) {
    }
#endif
}

Sound::~Sound() {
#ifndef __EMSCRIPTEN__
    making_ = {};  // asks it to stop after the clip it is making, and waits
#endif
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (ownsSubsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Sound::Frame(const audio::AudioScene& scene) {
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);
    mixer_.Apply(scene);
    SDL_UnlockAudioDevice(device_);
}

void Sound::Callback(void* self, Uint8* stream, int bytes) {
    auto& sound = *static_cast<Sound*>(self);
    const auto start = std::chrono::steady_clock::now();
    const auto frames = static_cast<std::size_t>(bytes) / (2 * sizeof(std::int16_t));
    sound.mixer_.Render(reinterpret_cast<std::int16_t*>(stream), frames);
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double lasts = static_cast<double>(frames) / audio::kRate;
    Stats& s = sound.stats_;
    s.busySeconds += spent;
    s.bufferSeconds += lasts;
    ++s.callbacks;
    // A buffer not mixed within its own length reaches the device late: an underrun.
    if (spent > lasts) ++s.late;
}

Sound::Stats Sound::stats() const {
    if (device_ == 0) return {};
    SDL_LockAudioDevice(device_);
    const Stats copy = stats_;
    SDL_UnlockAudioDevice(device_);
    return copy;
}

std::string Sound::Summary() const {
    if (device_ == 0) return {};
    const Stats s = stats();
    char line[160];
    std::snprintf(line, sizeof line, "sound: %llu callbacks (%.1f s of sound), %llu underruns, mixing took %.2f%% of the buffer time",
                  static_cast<unsigned long long>(s.callbacks), s.bufferSeconds, static_cast<unsigned long long>(s.late),
                  100.0 * s.load());
    return line;
}

}  // namespace app::window
