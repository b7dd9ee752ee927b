#pragma once
// Bullet's discrete dynamics world, with one change: the actions that push bodies (the
// wheel model) run at the start of every step, after the game's code and before gravity,
// rather than after the integration where Bullet runs its own (a raycast vehicle's):
// there they read the inputs the vehicle's FixedUpdate set for this step, and their forces
// go into this step's solve in the order they always had (wheels, the body's own forces,
// gravity). Run after the integration they would act a step late, and Bullet clears the
// forces at the end of a step. Private to the physics world.
#include <btBulletDynamicsCommon.h>

namespace engine::physics {

class DynamicsWorld : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

    // An action run at the start of every step, in the order added.
    void addForceAction(btActionInterface* action) { forceActions_.push_back(action); }
    void removeForceAction(btActionInterface* action) { forceActions_.remove(action); }

    // One fixed step of `dt` seconds.
    void Step(btScalar dt) {
        stepTime_ = dt;
        stepSimulation(dt, 0, dt);
    }

    // Bullet's first stage of a step: the forces are gathered here, gravity last.
    void applyGravity() override {
        for (int i = 0; i < forceActions_.size(); ++i) forceActions_[i]->updateAction(this, stepTime_);
        btDiscreteDynamicsWorld::applyGravity();
    }

private:
    btAlignedObjectArray<btActionInterface*> forceActions_;
    btScalar stepTime_ = 0;
};

}  // namespace engine::physics
