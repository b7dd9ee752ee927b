#include <cmath>

#include "engine/Engine.h"
#include "engine/Physics.h"

namespace engine {

namespace {

struct Box {
    Vec3 centre;
    Vec3 half;  // half extents along the world axes
};

struct Entry {
    GameObject* object;
    Box box;
    bool body;
};

Box BoundsOf(const GameObject& g, const Collider& c) {
    // The rotated box's bound: each world half extent gathers the collider's half extents
    // along the turned local axes.
    const Quat q = g.transform().rotation();
    const Vec3 h = c.size * 0.5f;
    const Vec3 ax = q.Rotate({1, 0, 0}), ay = q.Rotate({0, 1, 0}), az = q.Rotate({0, 0, 1});
    const Vec3 half{std::fabs(ax.x) * h.x + std::fabs(ay.x) * h.y + std::fabs(az.x) * h.z,
                    std::fabs(ax.y) * h.x + std::fabs(ay.y) * h.y + std::fabs(az.y) * h.z,
                    std::fabs(ax.z) * h.x + std::fabs(ay.z) * h.y + std::fabs(az.z) * h.z};
    return {g.transform().position(), half};
}

bool Overlap(const Box& a, const Box& b) {
    // Boxes that only touch along a face do not overlap.
    return std::fabs(a.centre.x - b.centre.x) < a.half.x + b.half.x &&
           std::fabs(a.centre.y - b.centre.y) < a.half.y + b.half.y &&
           std::fabs(a.centre.z - b.centre.z) < a.half.z + b.half.z;
}

}  // namespace

void OverlapStep::Run(Engine& engine) {
    // 1. every active, enabled collider in the hierarchy, marking the bodies
    std::vector<Entry> entries;
    engine.ForEachObject(
        [&](GameObject& g) {
            Collider* c = g.GetComponent<Collider>();
            if (!c || !c->isActiveAndEnabled()) return;
            const Rigidbody* rb = g.GetComponent<Rigidbody>();
            entries.push_back({&g, BoundsOf(g, *c), rb && rb->isActiveAndEnabled()});
        },
        false);

    // 2. the pairs overlapping now: a body with any other collider, each pair once
    std::vector<Pair> now;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].body) continue;
        for (std::size_t j = 0; j < entries.size(); ++j) {
            if (j == i || (entries[j].body && j < i)) continue;  // two bodies: met from the first
            if (Overlap(entries[i].box, entries[j].box)) now.push_back({entries[i].object->ref(), entries[j].object->ref()});
        }
    }

    // 3. a pair that was not touching at the last step has just begun to: one contact
    auto wasTouching = [&](const Pair& p) {
        for (const Pair& t : touching_)
            if (t.a.Is(p.a.get()) && t.b.Is(p.b.get())) return true;
        return false;
    };
    for (const Pair& p : now)
        if (!wasTouching(p)) engine.QueueTriggerEnter(*p.a.get(), *p.b.get());
    touching_ = std::move(now);
}

}  // namespace engine
