#pragma once
// Physics bodies and trigger colliders. Contacts are collected and delivered after the
// physics step (Engine::QueueTriggerEnter), never from inside it.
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
