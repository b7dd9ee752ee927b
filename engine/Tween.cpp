#include "engine/Tween.h"

#include <algorithm>
#include <cmath>

#include "engine/Ui.h"

namespace engine {

struct Tweens::FillTween {
    Ref<Image> image;
    float from, to;
    double duration;
    double elapsed = 0;
    bool realtime;
};

Tweens::Tweens() = default;
Tweens::~Tweens() = default;

void Tweens::Fill(Image& image, float to, double duration, bool realtime) {
    std::erase_if(fills_, [&](const std::unique_ptr<FillTween>& f) { return f->image.Is(&image); });
    auto f = std::make_unique<FillTween>(
        FillTween{image.refAs<Image>(), image.fillAmount(), to, duration, 0, realtime});
    if (duration <= 0) {
        image.SetFillAmount(to);
        return;
    }
    fills_.push_back(std::move(f));
}

namespace {
// Frame times are sums of steps: 30 steps of 1/60 s fall just short of 0.5 s. Like the
// routine waits, a tween ends on the first frame at or after its duration.
constexpr double kEpsilon = 1e-6;
}  // namespace

void Tweens::Step(double scaledDelta, double realDelta) {
    if (fills_.empty()) return;
    const auto finished = [](const FillTween& f) { return f.elapsed + kEpsilon >= f.duration; };
    for (auto& f : fills_) {
        Image* img = f->image.get();
        if (!img) continue;
        f->elapsed += f->realtime ? realDelta : scaledDelta;
        const double p = finished(*f) ? 1.0 : f->elapsed / f->duration;
        img->SetFillAmount(std::lerp(f->from, f->to, static_cast<float>(std::clamp(p, 0.0, 1.0))));
    }
    std::erase_if(fills_, [&](const std::unique_ptr<FillTween>& f) { return !f->image.alive() || finished(*f); });
}

std::size_t Tweens::active() const { return fills_.size(); }
void Tweens::Clear() { fills_.clear(); }

}  // namespace engine
