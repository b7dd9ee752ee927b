#pragma once
// `sim --audio`: the mixer run in game time and written as a WAV file (16-bit PCM,
// 44,100 Hz, stereo). Its first sample is game time 0; each frame's sound starts at that
// frame's time, as the trace stamps it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/audio/Mixer.h"
#include "engine/Files.h"

namespace app::audio {

class Tape {
public:
    // Opens the file (under a temporary name until Finish completes it, so that a run that
    // fails leaves no partial file); ok() says whether it could be written.
    explicit Tape(const std::filesystem::path& path);
    ~Tape();
    Tape(const Tape&) = delete;
    Tape& operator=(const Tape&) = delete;

    bool ok() const { return ok_; }
    // Why the file could not be written, with the system's reason.
    std::string error() const {
        return "cannot write the audio file " + path_.string() + (file_.ok() ? "" : ": " + file_.reason());
    }
    // A frame ended at game time `seconds`: the sound up to then is mixed from what the
    // frames before left, then the mixer takes this frame's scene.
    void Frame(double seconds, const AudioScene& scene);
    // The game process ends at game time `seconds`: its sound stops.
    void EndProcess(double seconds);
    // The run ended at game time `seconds`: mixes up to it and completes the file; false
    // when it could not be written.
    bool Finish(double seconds);

    std::uint64_t frames() const { return written_; }

private:
    void MixTo(double seconds);

    std::filesystem::path path_;
    engine::files::WholeFile file_;
    bool ok_ = false;
    bool finished_ = false;
    std::uint64_t written_ = 0;
    Mixer mixer_;
};

}  // namespace app::audio
