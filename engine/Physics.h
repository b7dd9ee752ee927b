#pragma once
// Physics bodies and trigger colliders. Contacts are collected and delivered after the
// physics step (Engine::QueueTriggerEnter), never from inside it.
#include <vector>

#include "engine/Fields.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

class Rigidbody : public Component {
    DUSTLINE_COMPONENT(Rigidbody)
public:
    bool isKinematic = false;
    Vec3 velocity;
    static void Describe(FieldTable<Rigidbody>& t) { t.Field("isKinematic", &Rigidbody::isKinematic); }
};

class Collider : public Component {
    DUSTLINE_COMPONENT(Collider)
public:
    bool isTrigger = false;
    Vec3 size{1, 1, 1};
    static void Describe(FieldTable<Collider>& t) {
        t.Field("isTrigger", &Collider::isTrigger).Field("size", &Collider::size);
    }
};

// The overlap step (EngineConfig::detectTriggerContacts): each frame it tests the box of
// every active body (an object with a Rigidbody and a Collider) against every other active
// collider and queues one trigger contact when two boxes begin to overlap; the pair counts
// again only once they have separated. A box is the axis-aligned bound of the collider's
// box (its size about the object's world position, turned by its world rotation).
// Headless runs leave it off: their contacts come from the scenario.
class OverlapStep {
public:
    void Run(Engine& engine);
    std::size_t touchingPairs() const { return touching_.size(); }

private:
    struct Pair {
        Ref<GameObject> a, b;
    };
    std::vector<Pair> touching_;
};

class ParticleSystem : public Component {
    DUSTLINE_COMPONENT(ParticleSystem)
public:
    void Play() {
        playing_ = true;
        ++plays_;
    }
    void Stop() { playing_ = false; }
    bool isPlaying() const { return playing_; }
    int plays() const { return plays_; }
    DUSTLINE_NO_FIELDS(ParticleSystem)

private:
    bool playing_ = false;
    int plays_ = 0;
};

}  // namespace engine
