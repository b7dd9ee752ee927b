#pragma once
// Fill-amount tweens (linear), stepped by the frame loop.
#include <memory>
#include <vector>

#include "engine/Object.h"

namespace engine {

class Image;

class Tweens {
public:
    Tweens();
    ~Tweens();
    // Animates the image's fill from its current value to `to` over `duration` seconds of
    // scaled game time (or real time). A later fill tween of the same image replaces it.
    void Fill(Image& image, float to, double duration, bool realtime = false);
    void Step(double scaledDelta, double realDelta);
    std::size_t active() const;
    void Clear();

private:
    struct FillTween;
    std::vector<std::unique_ptr<FillTween>> fills_;
};

}  // namespace engine
