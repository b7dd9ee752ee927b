#pragma once
// The contact tracker: which pairs touch, which began to in the step just taken. A pair
// begins to touch when its shapes overlap by more than a tenth of a millimetre (faces that
// only touch do not), and stays touching while its contact manifold holds any point and for
// 1.5 s after: a body that bounces off and falls or is driven back against it is still the
// same meeting (a vehicle held on the throttle against a rock bounces off it and is back
// within a second). A pair is told once when it begins: one tick per hit. Private to the
// physics world.
#include <cstdint>
#include <vector>

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>

namespace engine::physics {

struct Entry;

class ContactTracker {
public:
    struct Pair {
        std::uint64_t a, b;  // entry ids, a < b
        auto operator<=>(const Pair&) const = default;
    };

    // A wheel of body `a` stands on collider `b` in this step: they touch as the body would.
    void WheelStandsOn(const Entry& a, const Entry& b);
    // After step number `step`: the pairs touching now, from the dispatcher's manifolds and
    // the wheels; what returns are the pairs that began to touch in it, sorted, each once.
    const std::vector<Pair>& Collect(const btCollisionDispatcher& dispatcher, std::uint64_t step);
    // An entry taken out of the world touches nothing.
    void Forget(std::uint64_t id);
    bool empty() const { return touching_.empty(); }

private:
    struct Touch {
        Pair pair;
        std::uint64_t lastStep;  // the last step its manifold held a point
    };
    bool WasTouching(const Pair& p) const;

    std::vector<Touch> touching_;  // sorted by pair
    std::vector<Touch> touchingNow_;  // Collect's storage, reused
    std::vector<Pair> begun_;
    std::vector<Pair> wheelTouches_;  // pairs of a body and a collider one of its wheels stands on, this step
};

}  // namespace engine::physics
