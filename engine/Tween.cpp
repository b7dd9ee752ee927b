#include "engine/Tween.h"

#include <cstdint>
// tweeny needs the fixed-width types before its headers.
#include <tweeny/tweeny.h>

#include "engine/Ui.h"

namespace engine {

struct Tweens::FillTween {
    Ref<Image> image;
    tweeny::tween<float> tween;
    double duration;
    double elapsed = 0;
    bool realtime;
};

Tweens::Tweens() = default;
Tweens::~Tweens() = default;

void Tweens::Fill(Image& image, float to, double duration, bool realtime) {
    std::erase_if(fills_, [&](const std::unique_ptr<FillTween>& f) { return f->image.Is(&image); });
    auto f = std::make_unique<FillTween>(
        FillTween{image.refAs<Image>(), tweeny::from(image.fillAmount()).to(to).during(1000), duration, 0, realtime});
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
        img->SetFillAmount(f->tween.seek(static_cast<float>(p)));
    }
    std::erase_if(fills_, [&](const std::unique_ptr<FillTween>& f) { return !f->image.alive() || finished(*f); });
}

std::size_t Tweens::active() const { return fills_.size(); }
void Tweens::Clear() { fills_.clear(); }

}  // namespace engine
