#pragma once
// What an object is in the physics world: its entry, what it was built from, the Bullet
// objects built and what the world last wrote to it. Private to the physics world.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "engine/Physics.h"
#include "engine/physics/Convert.h"

namespace engine::physics {

// Bodies meet everything; static colliders and the terrain meet only bodies, so two static
// things are never tested (kinematic bodies are bodies here: a frozen vehicle still meets).
constexpr int kBodyGroup = btBroadphaseProxy::DefaultFilter;
constexpr int kStaticGroup = btBroadphaseProxy::StaticFilter;

enum class Kind { Static, Body, Terrain };

// What an object's part in the world was built from; a change rebuilds it.
struct Build {
    Kind kind = Kind::Static;
    bool trigger = false;
    float bounciness = 0;
    Vec3 size, center;
    std::string shape;
    bool kinematic = false;
    float mass = 0;
    Vec3 com;
    float linearDamping = 0, angularDamping = 0;
    std::uint64_t terrainVersion = 0;
    float terrainSize = 0;
    bool operator==(const Build&) const = default;
};

// The object's physics components, as last looked up (see PartsOf).
struct Parts {
    std::uint64_t version = 0;  // of the object's component list when looked up
    bool found = false;
    const Collider* collider = nullptr;  // the first active one
    const Rigidbody* active = nullptr;   // the first active rigidbody
    const Terrain* terrain = nullptr;    // the first active one
    Rigidbody* first = nullptr;          // the first rigidbody, active or not
};

// The versions of the components an entry was last built from or compared with.
struct Seen {
    const Collider* collider = nullptr;
    const Rigidbody* body = nullptr;
    std::uint64_t colliderVersion = 0, bodyVersion = 0;
};

// The entry is its object's watcher (engine/Object.h): a change of the object's parts or
// pose lists it for the next step, which looks at nothing else but the bodies.
struct Entry final : ChangeWatcher {
    std::uint64_t id = 0;  // creation order: deterministic order of pairs and contacts
    GameObject* object = nullptr;
    Ref<GameObject> ref;
    Build build;
    std::unique_ptr<btCollisionShape> child;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> body;
    // Terrain.
    HeightGrid grid;
    // What the world last wrote to (or read from) the object.
    Vec3 position;
    Quat rotation;
    Vec3 velocity, angularVelocity;
    std::uint64_t poseVersion = 0;  // the transform's when the pose was last compared
    Seen seen;
    // Told of a change: listed (once) in `changed`, the world's list for its next step.
    std::vector<Entry*>* changed = nullptr;
    bool listed = false;
    bool partsChanged = false;
    bool poseUnsure = false;  // one above its transform moved, or it was built: its pose is compared
    // Rest: steps in a row it has been still, and whether it sleeps (with the wheel
    // inputs it fell asleep with).
    std::uint64_t stillSteps = 0;
    bool asleep = false;
    bool askedNothing = false;  // in the step just taken
    std::vector<Wheel> sleptWith;
    Parts parts;
    bool unwanted = false;  // its parts want nothing in the world (until its OnDisable takes it out)
    // Nothing but the main thread frees an object: an unexpired handle is a live object.
    bool live() const { return !ref.weak().expired() && !object->destroyed(); }
    Rigidbody* rigidbody();

    void PartsChanged() override {
        partsChanged = true;
        List();
    }
    void PoseChanged(bool own) override {
        if (!own) poseUnsure = true;
        List();
    }
    void List() {
        if (listed || !changed) return;
        listed = true;
        changed->push_back(this);
    }
};

// What a body's code asked of the next step (Rigidbody keeps it to itself).
struct Asked {
    static Vec3& Force(Rigidbody& rb) { return rb.force_; }
    static Vec3& Torque(Rigidbody& rb) { return rb.torque_; }
    static auto& PointForces(Rigidbody& rb) { return rb.pointForces_; }
    static const auto& PointForces(const Rigidbody& rb) { return rb.pointForces_; }
    static const Vec3& Force(const Rigidbody& rb) { return rb.force_; }
    static const Vec3& Torque(const Rigidbody& rb) { return rb.torque_; }
    // Whether the body was asked to sleep (the question is answered: it is asked once).
    static bool TakeSleep(Rigidbody& rb) { return std::exchange(rb.sleepAsked_, false); }
};

// ---- the object's parts ----

inline const Collider* ColliderOf(const GameObject& g, const Component* leaving) {
    for (auto& c : g.components())
        if (auto* col = dynamic_cast<const Collider*>(c.get()); col && col != leaving && col->isActiveAndEnabled())
            return col;
    return nullptr;
}
inline const Rigidbody* RigidbodyOf(const GameObject& g, const Component* leaving) {
    for (auto& c : g.components())
        if (auto* rb = dynamic_cast<const Rigidbody*>(c.get()); rb && rb != leaving && rb->isActiveAndEnabled())
            return rb;
    return nullptr;
}
inline const Terrain* TerrainOf(const GameObject& g, const Component* leaving) {
    for (auto& c : g.components())
        if (auto* t = dynamic_cast<const Terrain*>(c.get()); t && t != leaving && t->isActiveAndEnabled()) return t;
    return nullptr;
}

// As GetComponent finds it (one going is found until it is out of the list).
inline Parts FindParts(const GameObject& g, const Component* leaving) {
    return {g.componentsVersion(), true, ColliderOf(g, leaving), RigidbodyOf(g, leaving), TerrainOf(g, leaving),
            g.GetComponent<Rigidbody>()};
}

// The parts looked up last stand while the component list is unchanged and each one found
// is still active (a component that becomes active or inactive refreshes the object, which
// looks them up again): a step does not search the list every time.
inline const Parts& PartsOf(Entry& e) {
    Parts& p = e.parts;
    const auto stands = [](const Component* c) { return !c || c->isActiveAndEnabled(); };
    if (!p.found || p.version != e.object->componentsVersion() || !stands(p.collider) || !stands(p.active) ||
        !stands(p.terrain) || (p.first && p.first->destroyed()))
        p = FindParts(*e.object, nullptr);
    return p;
}

// The components it was built from are the ones found, at the versions it saw: nothing to
// compare field by field.
inline bool SeenAsBuilt(const Entry& e, const Parts& parts) {
    return !parts.terrain && parts.collider && parts.collider == e.seen.collider && parts.active == e.seen.body &&
           parts.collider->version() == e.seen.colliderVersion &&
           (!parts.active || parts.active->version() == e.seen.bodyVersion);
}
inline void Remember(Entry& e, const Parts& parts) {
    e.seen = {parts.collider, parts.active, parts.collider ? parts.collider->version() : 0,
              parts.active ? parts.active->version() : 0};
}

inline Rigidbody* Entry::rigidbody() { return PartsOf(*this).first; }

// ---- poses: the body's frame sits at its centre of mass ----

inline btTransform BodyTransform(const Entry& e, Vec3 position, Quat rotation) {
    btTransform t(Bt(rotation), Bt(position));
    btTransform com;
    com.setIdentity();
    com.setOrigin(Bt(e.build.com));
    return t * com;
}

// The object's pose from its body's.
inline void ObjectPose(const Entry& e, Vec3& position, Quat& rotation) {
    const btTransform& t = e.body->getWorldTransform();
    const btQuaternion q = t.getRotation();
    rotation = Ours(q);
    position = Ours(t.getOrigin() - quatRotate(q, Bt(e.build.com)));
}

}  // namespace engine::physics
