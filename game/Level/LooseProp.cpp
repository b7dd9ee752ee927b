#include "game/Level/LooseProp.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Physics.h"

namespace {

constexpr float kAhead = 1.3f;      // of the vehicle's speed, along its way
constexpr float kAside = 0.45f;     // of that, off to the side the prop was hit on
constexpr float kLift = 0.3f;       // of the vehicle's speed, upwards...
constexpr float kMaxLift = 5.0f;    // ...up to this (m/s)
constexpr float kTumble = 1.2f;     // turns per second per 10 m/s
constexpr float kSlowest = 1.0f;    // a touch slower than this (m/s) only nudges it

}  // namespace

void LooseProp::OnTriggerEnter(engine::Collider& other) {
    // 1. Met by the player's vehicle, moving.
    if (!other.gameObject().CompareTag("Player")) return;
    engine::Rigidbody* vehicle = other.gameObject().GetComponent<engine::Rigidbody>();
    engine::Rigidbody* prop = gameObject().GetComponent<engine::Rigidbody>();
    if (!vehicle || !prop || prop->isKinematic) return;
    const engine::Vec3 way{vehicle->velocity.x, 0, vehicle->velocity.z};
    const float speed = engine::Length(way);
    if (speed < kSlowest) return;

    // 2. The side it was hit on: where it stands from the vehicle's line.
    const engine::Vec3 along = engine::Normalized(way);
    const engine::Vec3 across = engine::Cross(engine::Vec3::up(), along);
    const engine::Vec3 offset = transform().position() - other.transform().position();
    const float side = engine::Dot(offset, across) < 0 ? -1.0f : 1.0f;

    // 3. Flung ahead, aside and up, turning over about the line across its way.
    const engine::Vec3 flight = engine::Normalized(along + across * (side * kAside)) * (speed * kAhead);
    const engine::Vec3 before = prop->velocity;
    prop->velocity = flight + engine::Vec3::up() * std::min(kMaxLift, speed * kLift);
    const float turn = kTumble * speed / 10.0f * 6.2831853f;
    prop->angularVelocity = engine::Cross(engine::Vec3::up(), engine::Normalized(flight)) * turn;

    // 4. The vehicle pays for the push along the ground with its own speed.
    const engine::Vec3 push = prop->velocity - before;
    const engine::Vec3 flat{push.x, 0, push.z};
    vehicle->velocity = vehicle->velocity - flat * (prop->mass.get() / std::max(vehicle->mass.get(), prop->mass.get()));
}
