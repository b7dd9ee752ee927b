#include "app/audio/Mixer.h"

#include <algorithm>
#include <cmath>

namespace app::audio {

namespace {

constexpr std::size_t kMaxVoices = 32;  // music, its fading predecessor and plenty of overlapping effects
constexpr std::size_t kBlock = 256;
constexpr float kRamp = 1.0f / (0.01f * kRate);  // gain change a sample: 10 ms from silence to full
constexpr float kMusicBus = 0.5f;
constexpr float kEffectsBus = 0.8f;
constexpr float kVehicleBus = 1.0f;

float Ramp(float now, float target) {
    if (now < target) return std::min(target, now + kRamp);
    return std::max(target, now - kRamp);
}

std::int16_t ToPcm(float x) { return static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f)); }

}  // namespace

Mixer::Mixer() { voices_.reserve(kMaxVoices); }

void Mixer::Start(const SourceView& source, const std::shared_ptr<const ClipData>& clip, bool shot) {
    if (!clip || clip->frames() == 0) return;
    if (voices_.size() >= kMaxVoices) {
        // The oldest effect makes way; the music keeps playing.
        auto oldest = std::find_if(voices_.begin(), voices_.end(), [](const Voice& v) { return !v.music; });
        if (oldest == voices_.end()) return;
        voices_.erase(oldest);
    }
    Voice v;
    v.clip = clip;
    v.source = source.id;
    v.shot = shot;
    v.loop = !shot && source.loop;
    v.music = source.music;
    v.gain = v.target = source.volume;
    voices_.push_back(std::move(v));
}

void Mixer::Apply(const AudioScene& scene) {
    for (auto& [id, f] : followed_) f.seen = false;
    for (const SourceView& s : scene.sources) {
        auto [it, isNew] = followed_.try_emplace(s.id);
        Followed& f = it->second;
        f.seen = true;
        // A new play (or a source met already playing) starts the clip from the beginning;
        // the sound it replaces fades out in a few milliseconds instead of clicking off.
        const bool restarted = s.playing && (isNew || s.plays != f.plays);
        if (restarted || !s.playing)
            for (auto& v : voices_)
                if (v.source == s.id && !v.shot) v.stopping = true;
        if (restarted) Start(s, s.clip, false);
        f.plays = s.plays;
        for (const auto& shot : s.shots)
            if (shot.number > f.lastShot) {
                Start(s, shot.clip, true);
                f.lastShot = shot.number;
            }
        // Volume and looping are the source's as they stand now.
        for (auto& v : voices_)
            if (v.source == s.id && !v.stopping) {
                v.target = s.volume;
                v.music = s.music;
                if (!v.shot) v.loop = s.loop;
            }
    }
    // A source that is gone (destroyed, switched off) takes its sound with it.
    for (auto& v : voices_)
        if (auto it = followed_.find(v.source); it == followed_.end() || !it->second.seen) v.stopping = true;
    std::erase_if(followed_, [](const auto& entry) { return !entry.second.seen; });
    for (auto& v : voices_)
        if (v.stopping) v.target = 0;
    vehicle_.Set(scene.vehicle);
}

void Mixer::Silence() {
    voices_.clear();
    followed_.clear();
    vehicle_.Silence();
    limiter_.Reset();
}

void Mixer::Render(float* out, std::size_t frames) {
    while (frames > 0) {
        const std::size_t n = std::min(frames, kBlock);
        RenderBlock(out, n);
        out += 2 * n;
        frames -= n;
    }
}

void Mixer::Render(std::int16_t* out, std::size_t frames) {
    float block[2 * kBlock];
    while (frames > 0) {
        const std::size_t n = std::min(frames, kBlock);
        RenderBlock(block, n);
        for (std::size_t i = 0; i < 2 * n; ++i) out[i] = ToPcm(block[i]);
        out += 2 * n;
        frames -= n;
    }
}

void Mixer::RenderBlock(float* out, std::size_t frames) {
    std::fill(out, out + 2 * frames, 0.0f);
    vehicle_.Render(out, frames, kVehicleBus);
    for (auto& v : voices_) {
        const std::int16_t* data = v.clip->samples.data();
        constexpr float kScale = 1.0f / 32768.0f;
        const std::size_t length = v.clip->frames();
        const float bus = v.music ? kMusicBus : kEffectsBus;
        for (std::size_t i = 0; i < frames; ++i) {
            if (v.position >= length) {
                if (!v.loop) break;
                v.position = std::min(v.clip->loopFrom, length - 1);
            }
            v.gain = Ramp(v.gain, v.target);
            const float g = bus * v.gain;
            out[2 * i] += g * kScale * static_cast<float>(data[2 * v.position]);
            out[2 * i + 1] += g * kScale * static_cast<float>(data[2 * v.position + 1]);
            ++v.position;
        }
    }
    limiter_.Process(out, frames);
    // Finished one-shots and faded voices go.
    std::erase_if(voices_, [](const Voice& v) {
        return (!v.loop && v.position >= v.clip->frames()) || (v.stopping && v.gain <= 0.0f);
    });
}

}  // namespace app::audio
