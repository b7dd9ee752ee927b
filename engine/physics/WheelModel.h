#pragma once
// The wheel model: every awake body's raycast wheels (suspension, the slip-angle tyres
// within the friction circle, load moving between the axles, the ground's grip and drag),
// then the forces its own code asked for. A Bullet action, run by the world at the start of
// each step (engine/physics/DynamicsWorld.h). Private to the physics world.
#include <vector>

#include <BulletDynamics/Dynamics/btActionInterface.h>

#include "engine/physics/Entry.h"

namespace engine::physics {

class ContactTracker;
class Rest;
class WheelRays;

class WheelModel : public btActionInterface {
public:
    // `bodies`: the world's bodies in their order, current whenever a step runs.
    WheelModel(const std::vector<Entry*>& bodies, const WheelRays& rays, Rest& rest, ContactTracker& contacts)
        : bodies_(bodies), rays_(rays), rest_(rest), contacts_(contacts) {}

    void updateAction(btCollisionWorld* world, btScalar dt) override;
    void debugDraw(btIDebugDraw*) override {}

private:
    void PushBody(Entry& e, float dt);
    void PushWheels(Entry& e, Rigidbody& rb, float dt);

    const std::vector<Entry*>& bodies_;
    const WheelRays& rays_;
    Rest& rest_;
    ContactTracker& contacts_;
    std::vector<Entry*> wheelGround_;  // what each wheel of the body stands on (storage, reused)
};

}  // namespace engine::physics
