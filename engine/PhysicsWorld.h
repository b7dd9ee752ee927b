#pragma once
// The engine's physics world: what the components of engine/Physics.h become. One per
// engine; stepped by the frame's physics phase. The Bullet objects behind it stay in
// PhysicsWorld.cpp.
#include <cstdint>
#include <memory>

#include "engine/Physics.h"

namespace engine {

class Engine;

class PhysicsWorld {
public:
    explicit PhysicsWorld(Engine& engine);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // A physics component of the object was enabled, disabled or is going (`leaving`):
    // the object's part in the world is rebuilt from what it now carries.
    void Refresh(GameObject& object, const Component* leaving = nullptr);

    // The frame's physics phase: as many fixed steps as the frame's game time covers (two
    // at 60 frames a second), each one queueing the contacts that began in it.
    void Step(double deltaTime);

    bool Raycast(Vec3 from, Vec3 direction, float maxDistance, RaycastHit& hit, const GameObject* ignore) const;

    std::uint64_t steps() const;       // fixed steps taken so far
    std::size_t objectCount() const;   // colliders, bodies and terrains in the world

    struct Impl;  // in PhysicsWorld.cpp

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
