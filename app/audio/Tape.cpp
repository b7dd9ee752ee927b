#include "app/audio/Tape.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "app/audio/AudioScene.h"

namespace app::audio {

namespace {

constexpr std::uint64_t kHeaderBytes = 44;
constexpr std::uint64_t kFrameBytes = 4;  // two channels of 16 bits

void PutLE(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The RIFF header of a PCM file of `frames` frames.
std::string Header(std::uint64_t frames) {
    std::string out;
    const std::uint64_t data = frames * kFrameBytes;
    // A WAV file cannot say more than 4 GiB; a run that long (over six hours) keeps the cap.
    const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(data, 0xffffffffu - kHeaderBytes));
    out += "RIFF";
    PutLE(out, size + 36, 4);
    out += "WAVEfmt ";
    PutLE(out, 16, 4);                 // the format chunk's size
    PutLE(out, 1, 2);                  // PCM
    PutLE(out, 2, 2);                  // stereo
    PutLE(out, kRate, 4);
    PutLE(out, kRate * kFrameBytes, 4);  // bytes a second
    PutLE(out, kFrameBytes, 2);        // bytes a frame
    PutLE(out, 16, 2);                 // bits a sample
    out += "data";
    PutLE(out, size, 4);
    return out;
}

}  // namespace

Tape::Tape(const std::filesystem::path& path) : path_(path), file_(path) {
    ok_ = file_.Write(Header(0));  // the sizes are filled in at the end
}

// A tape that was never finished (the run failed) is no file at all.
Tape::~Tape() = default;

void Tape::MixTo(double seconds) {
    if (!ok_) return;
    const auto until = static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds) * kRate));
    std::vector<std::int16_t> block;
    while (written_ < until) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(until - written_, 4096));
        block.resize(2 * n);
        mixer_.Render(block.data(), n);
        static_assert(std::endian::native == std::endian::little, "the file is little-endian, as the samples are");
        if (!file_.Write(block.data(), block.size() * 2)) {
            ok_ = false;
            return;
        }
        written_ += n;
    }
}

void Tape::Frame(double seconds, const AudioScene& scene) {
    MixTo(seconds);
    mixer_.Apply(scene);
}

void Tape::EndProcess(double seconds) {
    MixTo(seconds);
    mixer_.Silence();
}

bool Tape::Finish(double seconds) {
    if (finished_) return ok_;
    finished_ = true;
    MixTo(seconds);
    if (!ok_) return false;
    const std::string header = Header(written_);
    ok_ = file_.WriteAt(0, header.data(), header.size()) && file_.Commit();
    return ok_;
}

}  // namespace app::audio
