#pragma once
// Bullet's discrete dynamics world, with one change: the actions that push bodies (the
// wheel model) run at the start of every step, after the game's code and before gravity,
// rather than after the integration where Bullet runs its own (a raycast vehicle's):
// there they read the inputs the vehicle's FixedUpdate set for this step, and their forces
// go into this step's solve in the order they always had (wheels, the body's own forces,
// gravity). Run after the integration they would act a step late, and Bullet clears the
// forces at the end of a step. Private to the physics world.
#include <algorithm>
#include <new>
#include <vector>

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <btBulletDynamicsCommon.h>

namespace engine::physics {

// The objects that can move (bodies, kinematic ones included), in the world's order.
using Movers = std::vector<btCollisionObject*>;

// Bullet's islands, worked out over the objects that can move alone. Bullet walks every
// collision object twice a step to give the moving ones an island and the still ones
// none (tag -1, companion -2); a still one's never changes, so it is given its own once,
// when it is added (DynamicsWorld::addRigidBody), and left alone after.
class MoverIslands : public btSimulationIslandManager {
public:
    explicit MoverIslands(const Movers& movers) : movers_(movers) {}

    void updateActivationState(btCollisionWorld* world, btDispatcher* dispatcher) override {
        int index = 0;
        for (btCollisionObject* o : movers_) {
            if (!o->isStaticOrKinematicObject()) o->setIslandTag(index++);
            o->setCompanionId(-1);
            o->setHitFraction(1);
        }
        initUnionFind(index);
        findUnions(dispatcher, world);
    }

    void storeIslandActivationState(btCollisionWorld*) override {
        int index = 0;
        for (btCollisionObject* o : movers_) {
            if (o->isStaticOrKinematicObject()) {
                o->setIslandTag(-1);
                o->setCompanionId(-2);
                continue;
            }
            o->setIslandTag(getUnionFind().find(index));
            getUnionFind().getElement(index).m_sz = o->getWorldArrayIndex();  // where it is in the world
            o->setCompanionId(-1);
            ++index;
        }
    }

private:
    const Movers& movers_;
};

class DynamicsWorld : public btDiscreteDynamicsWorld {
public:
    DynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
                  btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration) {
        // Bullet made its own island manager: ours stands in (and Bullet frees it as its own).
        m_islandManager->~btSimulationIslandManager();
        btAlignedFree(m_islandManager);
        m_islandManager = new (btAlignedAlloc(sizeof(MoverIslands), 16)) MoverIslands(movers_);
    }

    // An action run at the start of every step, in the order added.
    void addForceAction(btActionInterface* action) { forceActions_.push_back(action); }
    void removeForceAction(btActionInterface* action) { forceActions_.remove(action); }

    void addRigidBody(btRigidBody* body, int group, int mask) override {
        btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
        if (body->isStaticObject() && !body->isKinematicObject()) {
            // Still for good: what Bullet's islands would give it at every step.
            body->setIslandTag(-1);
            body->setCompanionId(-2);
            body->setHitFraction(1);
        } else {
            movers_.push_back(body);
        }
    }
    void removeRigidBody(btRigidBody* body) override {
        std::erase(movers_, body);
        btDiscreteDynamicsWorld::removeRigidBody(body);
    }

    // One fixed step of `dt` seconds.
    void Step(btScalar dt) {
        stepTime_ = dt;
        // Taking one out moves the world's last object into its place: the movers' order follows.
        std::sort(movers_.begin(), movers_.end(), [](const btCollisionObject* a, const btCollisionObject* b) {
            return a->getWorldArrayIndex() < b->getWorldArrayIndex();
        });
        stepSimulation(dt, 0, dt);
    }

    // Bullet's first stage of a step: the forces are gathered here, gravity last.
    void applyGravity() override {
        for (int i = 0; i < forceActions_.size(); ++i) forceActions_[i]->updateAction(this, stepTime_);
        btDiscreteDynamicsWorld::applyGravity();
    }

    // Bullet's first pass of a step damps and predicts every dynamic body, asleep or not. A
    // sleeping one stands dead still (its velocities are zero: damping leaves them so), and
    // its predicted place is worked out again before anything reads it: at the step it wakes
    // in, or by the world when it moves it (TakeInPose).
    void predictUnconstraintMotion(btScalar timeStep) override {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (body->isStaticOrKinematicObject() || body->getActivationState() == ISLAND_SLEEPING) continue;
            body->applyDamping(timeStep);
            body->predictIntegratedTransform(timeStep, body->getInterpolationWorldTransform());
        }
    }

    // The bounds of what moved: a still object's never change but where the world moves it
    // (it is never active), and Bullet would walk every object to find the active ones.
    void updateAabbs() override {
        for (btCollisionObject* o : movers_)
            if (m_forceUpdateAllAabbs || o->isActive()) updateSingleAabb(o);
    }

private:
    btAlignedObjectArray<btActionInterface*> forceActions_;
    btScalar stepTime_ = 0;
    Movers movers_;
};

}  // namespace engine::physics
