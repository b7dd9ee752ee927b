// The Bullet adapter: the world, the entries built from the objects' physics components,
// what game code changed taken in before each step and what the bodies did written back
// after it. The parts it steps with are in engine/physics/: the build rule (Colliders),
// the wheel model (WheelModel, a Bullet action), rest and sleep (Rest), the contact
// tracker (Contacts) and rays (Ground).
#include "engine/PhysicsWorld.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "engine/Engine.h"
#include "engine/physics/Colliders.h"
#include "engine/physics/Contacts.h"
#include "engine/physics/DynamicsWorld.h"
#include "engine/physics/Entry.h"
#include "engine/physics/Ground.h"
#include "engine/physics/Rest.h"
#include "engine/physics/WheelModel.h"

namespace engine {

using namespace physics;

namespace {

// A transform that moved by more than this since the world last wrote it was moved by
// game code: the body goes there.
constexpr float kTeleportTolerance = 1e-5f;

// Bullet's built-in profiler times every stage of every step; nothing here reads it.
void NoProfileEnter(const char*) {}
void NoProfileLeave() {}

}  // namespace

struct PhysicsWorld::Impl {
    explicit Impl(Engine& e)
        : engine(e),
          dispatcher(&configuration),
          world(&dispatcher, &broadphase, &solver, &configuration),
          rest(entries),
          rays(broadphase, terrains),
          wheels(bodies, rays, rest, contacts) {
        world.setGravity({0, -Physics::kGravity, 0});
        world.getDispatchInfo().m_deterministicOverlappingPairs = true;
        // Bullet would work out every collider's bounds again at every step; a static one's
        // change only when it is built or moved (BuildBody, TakeInPose), and a sleeping
        // body's not at all, so only the bodies awake are looked at.
        world.setForceUpdateAllAabbs(false);
        // Nor does the broadphase rebalance a hundredth of its still colliders' tree at every
        // step (a cost that grows with their number): they are put in place once.
        broadphase.m_fupdates = 0;
        world.addForceAction(&wheels);
        // Bullet's hook is one for the whole process: the world puts back what it found.
        previousContactCallback = gContactAddedCallback;
        gContactAddedCallback = SmoothTerrainContact;
        btSetCustomEnterProfileZoneFunc(NoProfileEnter);
        btSetCustomLeaveProfileZoneFunc(NoProfileLeave);
    }

    ~Impl() {
        world.removeForceAction(&wheels);
        for (auto& e : entries) {
            if (e->body) world.removeRigidBody(e->body.get());
            Unwatch(*e);
        }
        gContactAddedCallback = previousContactCallback;
    }

    Engine& engine;
    ContactAddedCallback previousContactCallback = nullptr;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    DynamicsWorld world;
    std::vector<std::unique_ptr<Entry>> entries;  // in the order they were made (by id)
    std::unordered_map<const GameObject*, Entry*> byObject;
    // The entries that are bodies, in the entries' order (looked up again after a change).
    std::vector<Entry*> bodies;
    std::vector<Entry*> terrains;  // and those that are terrain (what the wheels' rays meet first)
    bool kindsStale = true;
    Rest rest;
    WheelRays rays;
    ContactTracker contacts;
    WheelModel wheels;
    std::uint64_t nextId = 1;
    std::uint64_t steps = 0;
    double stepClock = 0;  // game time the fixed steps have covered
    double frameClock = 0;
    std::vector<Ref<Component>> fixedDue;
    std::vector<Entry*> changed;   // the entries told of a change since the last SyncIn
    std::vector<Entry*> visiting;  // SyncIn's storage, reused

    // Both lists, looked up again after a change: every step asks for them before the world
    // moves, so the wheels' rays never meet a terrain taken out.
    const std::vector<Entry*>& Bodies() {
        if (kindsStale) {
            bodies.clear();
            terrains.clear();
            for (auto& e : entries) {
                if (e->build.kind == Kind::Body) bodies.push_back(e.get());
                if (e->build.kind == Kind::Terrain) terrains.push_back(e.get());
            }
            kindsStale = false;
        }
        return bodies;
    }

    // ---- building ----

    // The object's live entry (one left behind by an object freed without being destroyed
    // may hold its address: it is not the object's).
    Entry* Find(const GameObject& g) {
        const auto it = byObject.find(&g);
        return it != byObject.end() && it->second->live() ? it->second : nullptr;
    }

    // Ids count up in the entries' order: found by halving.
    std::vector<std::unique_ptr<Entry>>::iterator AtId(std::uint64_t id) {
        return std::lower_bound(entries.begin(), entries.end(), id,
                                [](const std::unique_ptr<Entry>& e, std::uint64_t x) { return e->id < x; });
    }
    Entry* ById(std::uint64_t id) {
        const auto it = AtId(id);
        return it != entries.end() && (*it)->id == id ? it->get() : nullptr;
    }

    void Refresh(GameObject& g, const Component* leaving) {
        Build want;
        const Parts parts = FindParts(g, leaving);
        const bool wanted = Wanted(g, parts, want);
        Entry* e = Find(g);
        if (!wanted) {
            if (e) Remove(*e);
            return;
        }
        if (e) {
            e->parts = parts;
            e->unwanted = false;
        }
        if (e && e->body && e->build == want) return;
        if (!e) e = &Add(g);
        e->parts = parts;
        Rebuild(*e, want);
    }

    Entry& Add(GameObject& g) {
        auto fresh = std::make_unique<Entry>();
        fresh->id = nextId++;
        fresh->object = &g;
        fresh->ref = g.ref();
        fresh->changed = &changed;
        g.SetWatcher(fresh.get());
        byObject[&g] = fresh.get();
        entries.push_back(std::move(fresh));
        kindsStale = true;
        return *entries.back();
    }

    void Remove(Entry& e) {
        rest.WakeNear(e);
        if (e.body) world.removeRigidBody(e.body.get());
        contacts.Forget(e.id);
        rest.Forget(e);
        Unwatch(e);
        if (e.listed) std::erase(changed, &e);
        if (const auto it = byObject.find(e.object); it != byObject.end() && it->second == &e) byObject.erase(it);
        entries.erase(AtId(e.id));
        kindsStale = true;
    }

    // An object that is still there is no longer watched by its entry.
    static void Unwatch(Entry& e) {
        if (!e.ref.weak().expired() && e.object->watcher() == &e) e.object->SetWatcher(nullptr);
    }

    // The one way an entry's Bullet objects are made: at its first build and at every rebuild.
    void Rebuild(Entry& e, const Build& want) {
        e.poseUnsure = true;
        e.List();
        rest.WakeNear(e);
        if (e.body) world.removeRigidBody(e.body.get());
        e.body.reset();
        e.compound.reset();
        e.child.reset();
        e.build = want;
        Remember(e, e.parts);
        kindsStale = true;
        BuildBody(e, world);
        rest.WakeNear(e);
    }

    // ---- stepping ----

    void Step(double deltaTime) {
        frameClock += deltaTime;
        int due = static_cast<int>(std::floor((frameClock - stepClock) / Physics::kFixedStep + 1e-6));
        if (due > Physics::kMaxStepsPerFrame) {
            stepClock += (due - Physics::kMaxStepsPerFrame) * Physics::kFixedStep;
            due = Physics::kMaxStepsPerFrame;
        }
        for (int i = 0; i < due; ++i) {
            stepClock += Physics::kFixedStep;
            if (entries.empty() && contacts.empty()) ++steps;  // an empty world (the menus')
            else FixedStep(static_cast<float>(Physics::kFixedStep));
        }
    }

    void FixedStep(float dt) {
        // 1. the bodies' own code (a vehicle reads its inputs and sets its wheels)
        RunFixedUpdates();
        // 2. what game code changed since the last step (there or in the frame): fields,
        //    transforms, velocities
        SyncIn();
        // 3. bodies asked to sleep fall asleep, those asked to move wake; a world of nothing
        //    but static colliders, terrain and sleeping bodies has nothing that could move
        //    or meet
        const bool moving = rest.BeforeStep(Bodies());
        // 4. the world moves: the wheels and the forces asked for push (the wheel model),
        //    then Bullet solves
        if (moving) world.Step(dt);
        ++steps;
        // 5. bodies write back where they went (and those at rest fall asleep); pairs that
        //    began to touch are queued
        SyncOut();
        QueueContacts();
    }

    void RunFixedUpdates() {
        std::vector<Ref<Component>> due = std::move(fixedDue);
        due.clear();
        for (Entry* e : Bodies()) {
            if (!e->live()) continue;
            for (auto& c : e->object->components())
                if (c->fixedUpdates() && c->isActiveAndEnabled()) due.push_back(c->ref());
        }
        for (auto& r : due)
            if (Component* c = r.get(); c && c->isActiveAndEnabled())
                engine.Guard("FixedUpdate", [&] { c->FixedUpdate(); });
        due.clear();
        fixedDue = std::move(due);  // its storage serves the next step
    }

    // ---- taking in what game code changed ----

    void SyncIn() {
        // Only the entries told of a change since (engine/Object.h: ChangeWatcher) have
        // anything to take in, and the bodies for their pose and velocities: a static
        // collider that was not touched is not looked at, the terrain only for its grid.
        // In the entries' order, as the world was built.
        std::vector<Entry*>& visit = visiting;
        visit.clear();
        std::sort(changed.begin(), changed.end(), [](const Entry* a, const Entry* b) { return a->id < b->id; });
        const std::vector<Entry*>& all = Bodies();
        std::merge(changed.begin(), changed.end(), all.begin(), all.end(), std::back_inserter(visit),
                   [](const Entry* a, const Entry* b) { return a->id < b->id; });
        visit.erase(std::unique(visit.begin(), visit.end()), visit.end());
        for (Entry* e : changed) e->listed = false;
        changed.clear();
        for (Entry* e : visit) TakeIn(*e);
    }

    void TakeIn(Entry& e) {
        const bool partsChanged = std::exchange(e.partsChanged, false);
        if (!e.live()) return;
        if (e.build.kind == Kind::Terrain) {
            if (partsChanged) TakeInParts(e);
            return;
        }
        if (partsChanged ? !TakeInParts(e) : e.unwanted) return;
        TakeInPose(e);
        if (e.build.kind == Kind::Body && !e.build.kinematic) TakeInVelocities(e);
    }

    // The entry rebuilt if its parts now want something else. False: nothing more to take
    // in (the terrain lies where its grid says; an entry whose parts want nothing waits for
    // its component's OnDisable to take it out).
    bool TakeInParts(Entry& e) {
        const Parts& parts = PartsOf(e);
        if (e.build.kind == Kind::Terrain) {
            if (const Terrain* t = parts.terrain;
                t && (t->version() != e.build.terrainVersion || t->size != e.build.terrainSize)) {
                Build want = e.build;
                want.terrainVersion = t->version();
                want.terrainSize = t->size;
                Rebuild(e, want);
            }
            return false;
        }
        e.unwanted = false;
        if (SeenAsBuilt(e, parts)) return true;
        if (BuiltAsWanted(*e.object, parts, e.build)) {
            Remember(e, parts);
            return true;
        }
        Build want;
        if (!Wanted(*e.object, parts, want)) {
            e.unwanted = true;
            return false;
        }
        if (!(want == e.build)) Rebuild(e, want);
        Remember(e, parts);
        return true;
    }

    // Game code moved the object: the body goes there. The pose is compared only when the
    // transform's version is not the one last seen, or one above it moved.
    void TakeInPose(Entry& e) {
        const Transform& transform = e.object->transform();
        const bool moved = std::exchange(e.poseUnsure, false) || transform.version() != e.poseVersion;
        e.poseVersion = transform.version();
        if (!moved) return;
        const Vec3 p = transform.position();
        const Quat q = transform.rotation();
        if (Near(p, e.position, kTeleportTolerance) && Near(q, e.rotation, kTeleportTolerance)) return;
        e.position = p;
        e.rotation = q;
        rest.WakeNear(e);
        e.body->setWorldTransform(BodyTransform(e, p, q));
        e.body->setInterpolationWorldTransform(e.body->getWorldTransform());
        world.updateSingleAabb(e.body.get());
        rest.WakeNear(e);
    }

    // Game code set the body's velocities.
    void TakeInVelocities(Entry& e) {
        Rigidbody* rb = e.rigidbody();
        if (!rb) return;
        if (!Near(rb->velocity, e.velocity, 0)) {
            rest.Wake(e);
            e.body->setLinearVelocity(Bt(rb->velocity));
        }
        if (!Near(rb->angularVelocity, e.angularVelocity, 0)) {
            rest.Wake(e);
            e.body->setAngularVelocity(Bt(rb->angularVelocity));
        }
    }

    // ---- writing back what the bodies did ----

    void SyncOut() {
        for (Entry* ep : Bodies()) {
            Entry& e = *ep;
            if (e.build.kinematic || !e.live()) continue;
            if (e.asleep && e.body->getActivationState() == ISLAND_SLEEPING) continue;  // where it was
            if (e.asleep) rest.Wake(e);  // something awake ran into it
            Vec3 p;
            Quat q;
            ObjectPose(e, p, q);
            e.object->transform().SetPositionAndRotation(p, q);
            // What the transform reads back is what counts as "unchanged" at the next step.
            e.position = e.object->transform().position();
            e.rotation = e.object->transform().rotation();
            if (Rigidbody* rb = e.rigidbody()) {
                rb->velocity = e.velocity = Ours(e.body->getLinearVelocity());
                rb->angularVelocity = e.angularVelocity = Ours(e.body->getAngularVelocity());
                rest.Settle(e, *rb, e.askedNothing);
            }
        }
    }

    // The pairs that began to touch in the step, each told to both sides.
    void QueueContacts() {
        for (const ContactTracker::Pair& p : contacts.Collect(dispatcher, steps)) {
            Entry* a = ById(p.a);
            Entry* b = ById(p.b);
            if (!a || !b || !a->live() || !b->live()) continue;
            // The body first: it is the side that ran into the other.
            if (a->build.kind != Kind::Body && b->build.kind == Kind::Body) std::swap(a, b);
            engine.QueueTriggerEnter(*a->object, *b->object);
        }
    }
};

PhysicsWorld::PhysicsWorld(Engine& engine) : impl_(std::make_unique<Impl>(engine)) {}
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::Refresh(GameObject& object, const Component* leaving) { impl_->Refresh(object, leaving); }
void PhysicsWorld::Step(double deltaTime) { impl_->Step(deltaTime); }
bool PhysicsWorld::Raycast(Vec3 from, Vec3 direction, float maxDistance, RaycastHit& hit, const GameObject* ignore) const {
    return CastRay(impl_->world, from, direction, maxDistance, hit, ignore, nullptr);
}
std::uint64_t PhysicsWorld::steps() const { return impl_->steps; }
std::size_t PhysicsWorld::objectCount() const { return impl_->entries.size(); }

}  // namespace engine
