/*
 * Turns a step's contact manifolds and wheel touches into the list of pairs that have just begun
 * to touch. Wheel pairs queue up until Collect, which checks both sources against the previous
 * step's list, carries recent pairs over and puts the result in that list's place. The list has to
 * stay sorted by pair, as lookups search it by halves.
 */
#include "engine/physics/Contacts.h"

#include <algorithm>
#include <utility>

#include "engine/physics/Entry.h"

namespace engine::physics {

namespace {
constexpr btScalar kBeginDepth = 1e-4f;
constexpr std::uint64_t kApartSteps = 180;  // 1.5 s
}  // namespace

void ContactTracker::WheelStandsOn(const Entry& a, const Entry& b) {
    // Smaller id first: 7 and 3 give {3, 7} whichever way round they come.
    wheelTouches_.push_back({std::min(a.id, b.id), std::max(a.id, b.id)});
}

bool ContactTracker::WasTouching(const Pair& p) const {
    auto it = std::lower_bound(touching_.begin(), touching_.end(), p,
                               [](const Touch& t, const Pair& q) { return t.pair < q; });
    return it != touching_.end() && it->pair == p;
}

const std::vector<ContactTracker::Pair>& ContactTracker::Collect(const btCollisionDispatcher& dispatcher,
                                                                 std::uint64_t step) {
    std::vector<Touch>& now = touchingNow_;
    now.clear();
    begun_.clear();
    // 1. the manifolds that hold a point (the terrain raises no contact)
    const int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        auto* a = static_cast<const Entry*>(m->getBody0()->getUserPointer());
        auto* b = static_cast<const Entry*>(m->getBody1()->getUserPointer());
        if (!a || !b || a->build.kind == Kind::Terrain || b->build.kind == Kind::Terrain) continue;
        const Pair p{std::min(a->id, b->id), std::max(a->id, b->id)};
        btScalar deepest = BT_LARGE_FLOAT;
        for (int k = 0; k < points; ++k) deepest = std::min(deepest, m->getContactPoint(k).getDistance());
        const bool was = WasTouching(p);
        // Any point renews a known pair, a new one needs depth: at -0.00005 the first stays, the
        // second is not listed.
        if (was || deepest < -kBeginDepth) now.push_back({p, step});
        if (!was && deepest < -kBeginDepth) begun_.push_back(p);
    }
    // 2. a wheel standing on a collider touches it as the body would
    for (const Pair& p : wheelTouches_) {
        if (!WasTouching(p)) begun_.push_back(p);
        now.push_back({p, step});
    }
    wheelTouches_.clear();
    // 3. pairs out of touch for a moment only are still together
    for (const Touch& t : touching_)
        if (step - t.lastStep < kApartSteps) now.push_back(t);
    // A pair's newest touch sorts first, so the unique below keeps its latest step.
    std::sort(now.begin(), now.end(), [](const Touch& x, const Touch& y) {
        return x.pair != y.pair ? x.pair < y.pair : x.lastStep > y.lastStep;
    });
    now.erase(std::unique(now.begin(), now.end(), [](const Touch& x, const Touch& y) { return x.pair == y.pair; }),
              now.end());
    // Not sooner: WasTouching reads the previous step's list until here.
    std::swap(touching_, now);
    // 4. what began, each pair once
    std::sort(begun_.begin(), begun_.end());
    // Two wheels on one collider list the same pair twice.
    begun_.erase(std::unique(begun_.begin(), begun_.end()), begun_.end());
    return begun_;
}

void ContactTracker::Forget(std::uint64_t id) {
    // Erasing keeps the order WasTouching's search needs.
    std::erase_if(touching_, [id](const Touch& t) { return t.pair.a == id || t.pair.b == id; });
}

}  // namespace engine::physics
