#include "engine/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include "engine/Engine.h"
#include "engine/Log.h"

namespace engine {

namespace {

// Bodies meet everything; static colliders and the terrain meet only bodies, so two static
// things are never tested (kinematic bodies are bodies here: a frozen vehicle still meets).
constexpr int kBodyGroup = btBroadphaseProxy::DefaultFilter;
constexpr int kStaticGroup = btBroadphaseProxy::StaticFilter;
// A pair begins to touch when its shapes overlap by more than this (faces that only touch
// do not), and stays touching while its contact manifold holds any point and for a while
// after: a body that bounces off and falls or is driven back against it is still the same
// meeting (a vehicle held on the throttle against a rock bounces off it and is back
// within a second).
constexpr btScalar kBeginDepth = 1e-4f;
constexpr std::uint64_t kApartSteps = 180;  // 1.5 s
// A transform that moved by more than this since the world last wrote it was moved by
// game code: the body goes there.
constexpr float kTeleportTolerance = 1e-5f;
// A dynamic body at rest falls asleep: once it has moved slower than this, with the same
// wheel inputs and no force worth the name asked of it, for this many steps, it stops dead
// and is no longer stepped (a resting body is never exactly still: its springs and tyres
// leave it trembling by hundredths of a millimetre a second). It wakes when its wheel
// inputs change, a force is asked, game code moves it or sets its velocity, or anything
// in the world is built, moved or taken out near it (WakeNear). A world whose bodies all
// sleep is not stepped.
constexpr float kRestSpeed = 0.02f;     // m/s
constexpr float kRestSpin = 0.02f;      // rad/s
constexpr float kRestAccel = 0.02f;     // m/s² (or rad/s² per kg for a torque): a force worth the name
constexpr std::uint64_t kRestSteps = 240;  // 2 s
constexpr float kWakeReach = 0.5f;         // m round a change in the world that wakes a body
// A body without wheels (a prop knocked over) rests sooner: on uneven ground it never quite
// stops rocking on the edges of the terrain's triangles.
constexpr float kPropRestSpeed = 0.1f;   // m/s
constexpr float kPropRestSpin = 0.2f;    // rad/s
constexpr std::uint64_t kPropRestSteps = 120;  // 1 s

// The tyres (see engine::Wheel): the sideways force of a slip angle, as a share of the
// grip, peaks at kPeakSlip and falls to about two thirds of that when the tyre slides
// sideways. Below kSlipSpeed the slip angle is taken against that speed (no angle of a
// tyre that hardly rolls); below kHoldSpeed the tyre holds as static friction does,
// blending into the slip model up to twice that speed.
constexpr float kPeakSlip = 0.15f;      // radians, about 8.6 degrees
constexpr float kSlipShape = 1.35f;     // how far the force falls beyond the peak
constexpr float kSlipSpeed = 1.0f;      // m/s
constexpr float kHoldSpeed = 1.5f;      // m/s
constexpr float kRollInfluence = 0.5f;  // of the sideways forces' roll moment that reaches the body

float SlipCurve(float slipAngle) {
    // sin(C atan(B a)), with B so that the peak falls at kPeakSlip.
    static const float b = std::tan(3.14159265f / (2 * kSlipShape)) / kPeakSlip;
    return std::sin(kSlipShape * std::atan(b * slipAngle));
}

btVector3 Bt(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 Ours(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion Bt(Quat q) { return {q.x, q.y, q.z, q.w}; }
Quat Ours(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

bool Near(Vec3 a, Vec3 b, float tol) {
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}
bool Near(Quat a, Quat b, float tol) {
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol &&
           std::fabs(a.w - b.w) <= tol;
}

// The terrain's own smooth slope at (x, z): its normal from the grid's bilinear surface,
// the same on both sides of a triangle edge.
Vec3 SmoothNormal(const HeightGrid& g, float x, float z) {
    const float h = g.cellSize * 0.5f;
    const float dx = g.HeightAt(x + h, z) - g.HeightAt(x - h, z);
    const float dz = g.HeightAt(x, z + h) - g.HeightAt(x, z - h);
    return Normalized({-dx / (2 * h), 1, -dz / (2 * h)});
}

const HeightGrid* TerrainGrid(const btCollisionObject* o);

// Internal-edge smoothing: a contact on the terrain takes the grid's smooth normal instead
// of its triangle's, so a chassis sliding over the ground does not catch on the edges.
// (Worked out from the grid when the contact is made; nothing to precompute per terrain.)
bool SmoothTerrainContact(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                          const btCollisionObjectWrapper* w1, int, int) {
    const HeightGrid* g0 = TerrainGrid(w0->getCollisionObject());
    const HeightGrid* g1 = TerrainGrid(w1->getCollisionObject());
    if (!g0 && !g1) return true;
    // The normal points from B towards A.
    const btVector3 at = g1 ? cp.m_positionWorldOnB : cp.m_positionWorldOnA;
    const Vec3 n = SmoothNormal(g1 ? *g1 : *g0, at.x(), at.z());
    if (Length(n) == 0) return true;
    cp.m_normalWorldOnB = g1 ? Bt(n) : -Bt(n);
    cp.m_positionWorldOnA = cp.m_positionWorldOnB + cp.m_normalWorldOnB * cp.m_distance1;
    return true;
}

// Bullet's built-in profiler times every stage of every step; nothing here reads it.
void NoProfileEnter(const char*) {}
void NoProfileLeave() {}

}  // namespace

struct PhysicsWorld::Impl {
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

    struct Entry {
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
        std::uint64_t poseSeen = 0;  // transform stamp when the pose was last compared
        // Rest: steps in a row it has been still, and whether it sleeps (with the wheel
        // inputs it fell asleep with).
        std::uint64_t stillSteps = 0;
        bool asleep = false;
        bool askedNothing = false;  // in the step just taken
        std::vector<Wheel> sleptWith;
        // The object's physics components, as last looked up (see PartsOf).
        struct Parts {
            std::uint64_t version = 0;
            std::uint64_t stamp = 0;  // detail::partsStamp when looked up or last found standing
            bool found = false;
            const Collider* collider = nullptr;    // the first active one
            const Rigidbody* active = nullptr;     // the first active rigidbody
            const Terrain* terrain = nullptr;      // the first active one
            Rigidbody* first = nullptr;            // the first rigidbody, active or not
        } parts;
        bool unwanted = false;  // its parts want nothing in the world (until its OnDisable takes it out)
        // Nothing but the main thread frees an object: an unexpired handle is a live object.
        bool live() const { return !ref.weak().expired() && !object->destroyed(); }
        Rigidbody* rigidbody() { return PartsOf(*this).first; }
    };

    explicit Impl(Engine& e)
        : engine(e),
          dispatcher(&configuration),
          world(&dispatcher, &broadphase, &solver, &configuration) {
        world.setGravity({0, -Physics::kGravity, 0});
        world.getDispatchInfo().m_deterministicOverlappingPairs = true;
        // Bullet would work out every collider's bounds again at every step; a static one's
        // change only when it is built or moved (BuildCollider, TakeInPose), and a sleeping
        // body's not at all, so only the bodies awake are looked at.
        world.setForceUpdateAllAabbs(false);
        // Nor does the broadphase rebalance a hundredth of its still colliders' tree at every
        // step (a cost that grows with their number): they are put in place once.
        broadphase.m_fupdates = 0;
        // Bullet's hook is one for the whole process: the world puts back what it found.
        previousContactCallback = gContactAddedCallback;
        gContactAddedCallback = SmoothTerrainContact;
        btSetCustomEnterProfileZoneFunc(NoProfileEnter);
        btSetCustomLeaveProfileZoneFunc(NoProfileLeave);
    }

    ~Impl() {
        for (auto& e : entries)
            if (e->body) world.removeRigidBody(e->body.get());
        gContactAddedCallback = previousContactCallback;
    }

    Engine& engine;
    ContactAddedCallback previousContactCallback = nullptr;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    std::vector<std::unique_ptr<Entry>> entries;
    std::uint64_t nextId = 1;
    std::uint64_t steps = 0;
    double stepClock = 0;  // game time the fixed steps have covered
    double frameClock = 0;
    struct Pair {
        std::uint64_t a, b;  // ids, a < b
        auto operator<=>(const Pair&) const = default;
    };
    struct Touch {
        Pair pair;
        std::uint64_t lastStep;  // the last step its manifold held a point
    };
    std::vector<Touch> touching;  // sorted by pair
    std::vector<Ref<Component>> fixedDue;
    // The entries that are bodies, in the entries' order (looked up again after a change).
    std::vector<Entry*> bodies;
    bool bodiesStale = true;
    std::vector<Touch> touchingNow;  // CollectContacts' storage, reused
    std::vector<Pair> begunNow;
    std::vector<Pair> wheelTouches;   // pairs of a body and a collider one of its wheels stands on, this step
    std::vector<Entry*> wheelGround;  // PushWheels' storage: what each wheel of the body stands on
    std::uint64_t partsSeen = 0;  // detail::partsStamp at the last SyncIn
    std::uint64_t stampSeen = 0;  // Transform::StampNow() at the last SyncIn

    const std::vector<Entry*>& Bodies() {
        if (bodiesStale) {
            bodies.clear();
            for (auto& e : entries)
                if (e->build.kind == Kind::Body) bodies.push_back(e.get());
            bodiesStale = false;
        }
        return bodies;
    }

    // ---- building ----

    static const Collider* ColliderOf(const GameObject& g, const Component* leaving) {
        for (auto& c : g.components())
            if (auto* col = dynamic_cast<const Collider*>(c.get()); col && col != leaving && col->isActiveAndEnabled())
                return col;
        return nullptr;
    }
    static const Rigidbody* RigidbodyOf(const GameObject& g, const Component* leaving) {
        for (auto& c : g.components())
            if (auto* rb = dynamic_cast<const Rigidbody*>(c.get()); rb && rb != leaving && rb->isActiveAndEnabled())
                return rb;
        return nullptr;
    }
    static const Terrain* TerrainOf(const GameObject& g, const Component* leaving) {
        for (auto& c : g.components())
            if (auto* t = dynamic_cast<const Terrain*>(c.get()); t && t != leaving && t->isActiveAndEnabled()) return t;
        return nullptr;
    }

    // As GetComponent finds it (one going is found until it is out of the list).
    static Rigidbody* FirstRigidbody(const GameObject& g) { return g.GetComponent<Rigidbody>(); }
    static Entry::Parts FindParts(const GameObject& g, const Component* leaving) {
        return {g.componentsVersion(), detail::partsStamp, true, ColliderOf(g, leaving), RigidbodyOf(g, leaving),
                TerrainOf(g, leaving), FirstRigidbody(g)};
    }
    // The parts looked up last stand while no part anywhere changed (detail::partsStamp), or
    // while the component list is unchanged and each one found is still active (a component
    // that becomes active or inactive refreshes the object, which looks them up again): a
    // step does not search the list every time.
    static const Entry::Parts& PartsOf(Entry& e) {
        Entry::Parts& p = e.parts;
        if (p.found && p.stamp == detail::partsStamp) return p;
        const auto stands = [](const Component* c) { return !c || c->isActiveAndEnabled(); };
        if (!p.found || p.version != e.object->componentsVersion() || !stands(p.collider) || !stands(p.active) ||
            !stands(p.terrain) || (p.first && p.first->destroyed()))
            p = FindParts(*e.object, nullptr);
        p.stamp = detail::partsStamp;
        return p;
    }

    // What the object should be in the world now, from its parts; false: nothing.
    static bool Wanted(const GameObject& g, const Entry::Parts& parts, Build& out) {
        if (g.destroyed() || !g.activeInHierarchy()) return false;
        if (const Terrain* t = parts.terrain) {
            out.kind = Kind::Terrain;
            out.terrainVersion = t->version();
            out.terrainSize = t->size;
            // Even with nothing to stand on yet: a grid or a size given later is taken in.
            return true;
        }
        const Collider* c = parts.collider;
        if (!c) return false;  // a body without a collider does not take part
        out.trigger = c->isTrigger;
        out.bounciness = c->bounciness;
        out.size = c->size;
        out.center = c->center;
        out.shape = c->shape;
        if (const Rigidbody* rb = parts.active) {
            out.kind = Kind::Body;
            out.kinematic = rb->isKinematic;
            out.mass = rb->mass > 0 ? rb->mass.get() : 1.0f;
            out.com = rb->centerOfMass;
            out.linearDamping = rb->linearDamping;
            out.angularDamping = rb->angularDamping;
        }
        return true;
    }

    // Shape names are a few letters: compared in place rather than by a library call.
    static bool SameText(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    // Whether Wanted would give `built` (the common case, tested field by field without
    // making a Build); false: ask Wanted.
    static bool BuiltAsWanted(const GameObject& g, const Entry::Parts& parts, const Build& built) {
        const Collider* c = parts.collider;
        if (g.destroyed() || !g.activeInHierarchy() || parts.terrain || !c) return false;
        if (built.trigger != c->isTrigger || built.bounciness != c->bounciness || !(built.size == c->size) ||
            !(built.center == c->center) ||
            !SameText(built.shape, c->shape) || built.terrainVersion != 0 || built.terrainSize != 0)
            return false;
        if (const Rigidbody* rb = parts.active)
            return built.kind == Kind::Body && built.kinematic == rb->isKinematic &&
                   built.mass == (rb->mass > 0 ? rb->mass.get() : 1.0f) && built.com == rb->centerOfMass &&
                   built.linearDamping == rb->linearDamping && built.angularDamping == rb->angularDamping;
        return built.kind == Kind::Static && !built.kinematic && built.mass == 0 && built.com == Vec3{};
    }

    Entry* Find(const GameObject& g) {
        for (auto& e : entries)
            if (e->object == &g && e->live()) return e.get();
        return nullptr;
    }

    void Refresh(GameObject& g, const Component* leaving) {
        Build want;
        const Entry::Parts parts = FindParts(g, leaving);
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
        if (!e) {
            auto fresh = std::make_unique<Entry>();
            fresh->id = nextId++;
            fresh->object = &g;
            fresh->ref = g.ref();
            e = fresh.get();
            entries.push_back(std::move(fresh));
            bodiesStale = true;
        }
        e->parts = parts;
        Rebuild(*e, want);
    }

    void Remove(Entry& e) {
        WakeNear(e);
        if (e.body) world.removeRigidBody(e.body.get());
        const std::uint64_t id = e.id;
        std::erase_if(touching, [id](const Touch& t) { return t.pair.a == id || t.pair.b == id; });
        std::erase_if(entries, [&](const std::unique_ptr<Entry>& p) { return p.get() == &e; });
        bodiesStale = true;
    }

    void Rebuild(Entry& e, const Build& want) {
        e.poseSeen = 0;
        WakeNear(e);
        if (e.body) world.removeRigidBody(e.body.get());
        e.body.reset();
        e.compound.reset();
        e.child.reset();
        e.build = want;
        bodiesStale = true;
        if (want.kind == Kind::Terrain) BuildTerrain(e);
        else BuildCollider(e);
        WakeNear(e);
    }

    void BuildCollider(Entry& e) {
        const Build& b = e.build;
        const Vec3 half{std::max(b.size.x, 0.01f) * 0.5f, std::max(b.size.y, 0.01f) * 0.5f,
                        std::max(b.size.z, 0.01f) * 0.5f};
        if (b.shape == "cylinder") e.child = std::make_unique<btCylinderShape>(Bt(half));
        else if (b.shape == "cylinder-x") e.child = std::make_unique<btCylinderShapeX>(Bt(half));
        else e.child = std::make_unique<btBoxShape>(Bt(half));
        if (b.shape != "box" && b.shape != "cylinder" && b.shape != "cylinder-x")
            LogWarning("Collider on '" + e.object->name() + "': unknown shape '" + b.shape + "', a box stands in");
        // The body's frame sits at its centre of mass; the shape is placed about it.
        e.compound = std::make_unique<btCompoundShape>(false, 1);
        btTransform local;
        local.setIdentity();
        local.setOrigin(Bt(b.center - b.com));
        e.compound->addChildShape(local, e.child.get());

        const bool dynamic = b.kind == Kind::Body && !b.kinematic;
        const btScalar mass = dynamic ? b.mass : 0;
        btVector3 inertia(0, 0, 0);
        if (dynamic) e.compound->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, e.compound.get(), inertia);
        info.m_friction = 0.6f;
        info.m_restitution = std::clamp(b.bounciness, 0.0f, 1.0f);  // a pair bounces by the product of the two
        e.body = std::make_unique<btRigidBody>(info);
        e.body->setUserPointer(&e);
        int flags = e.body->getCollisionFlags();
        if (b.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        if (b.kind == Kind::Body && b.kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        e.body->setCollisionFlags(flags);
        if (b.kind == Kind::Body) e.body->setActivationState(DISABLE_DEACTIVATION);

        e.position = e.object->transform().position();
        e.rotation = e.object->transform().rotation();
        e.body->setWorldTransform(BodyTransform(e, e.position, e.rotation));
        e.body->setInterpolationWorldTransform(e.body->getWorldTransform());
        if (dynamic) {
            if (const Rigidbody* rb = e.rigidbody()) {
                e.body->setDamping(std::clamp(b.linearDamping, 0.0f, 1.0f), std::clamp(b.angularDamping, 0.0f, 1.0f));
                e.velocity = rb->velocity;
                e.angularVelocity = rb->angularVelocity;
                e.body->setLinearVelocity(Bt(e.velocity));
                e.body->setAngularVelocity(Bt(e.angularVelocity));
            }
        } else if (Rigidbody* rb = b.kind == Kind::Body ? e.rigidbody() : nullptr) {
            // A kinematic body stands still but for where its transform takes it.
            rb->velocity = rb->angularVelocity = e.velocity = e.angularVelocity = {};
        }
        const bool body = b.kind == Kind::Body;
        world.addRigidBody(e.body.get(), body ? kBodyGroup : kStaticGroup,
                           body ? btBroadphaseProxy::AllFilter : kBodyGroup);
    }

    void BuildTerrain(Entry& e) {
        const Terrain* t = e.parts.terrain;
        e.grid = t && !t->grid().empty() ? t->grid() : HeightGrid{};
        if (e.grid.empty() && !(e.build.terrainSize > 0)) return;  // no ground until a grid or a size
        if (e.grid.empty()) {
            // The stand-in: a flat square under the object.
            const Vec3 p = e.object->transform().position();
            const float size = t ? t->size.get() : 0.0f;
            e.grid.columns = e.grid.rows = 2;
            e.grid.cellSize = size;
            e.grid.origin = {p.x - size * 0.5f, p.y, p.z - size * 0.5f};
            e.grid.heights.assign(4, 0.0f);
        }
        const HeightGrid& g = e.grid;
        const auto [lo, hi] = std::minmax_element(g.heights.begin(), g.heights.end());
        const float minH = *lo, maxH = std::max(*hi, *lo + 0.01f);
        auto shape = std::make_unique<btHeightfieldTerrainShape>(g.columns, g.rows, g.heights.data(), minH, maxH, 1, false);
        shape->setLocalScaling({g.cellSize, 1, g.cellSize});
        e.child = std::move(shape);

        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, e.child.get());
        info.m_friction = 0.8f;
        e.body = std::make_unique<btRigidBody>(info);
        e.body->setUserPointer(&e);
        e.body->setCollisionFlags(e.body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        // The shape is centred on its bounds: move it to the grid's corner.
        btTransform at;
        at.setIdentity();
        at.setOrigin({g.origin.x + g.width() * 0.5f, g.origin.y + (minH + maxH) * 0.5f, g.origin.z + g.depth() * 0.5f});
        e.body->setWorldTransform(at);
        world.addRigidBody(e.body.get(), kStaticGroup, kBodyGroup);
    }

    static btTransform BodyTransform(const Entry& e, Vec3 position, Quat rotation) {
        btTransform t(Bt(rotation), Bt(position));
        btTransform com;
        com.setIdentity();
        com.setOrigin(Bt(e.build.com));
        return t * com;
    }

    // The object's pose from its body's.
    static void ObjectPose(const Entry& e, Vec3& position, Quat& rotation) {
        const btTransform& t = e.body->getWorldTransform();
        const btQuaternion q = t.getRotation();
        rotation = Ours(q);
        position = Ours(t.getOrigin() - quatRotate(q, Bt(e.build.com)));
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
            if (entries.empty() && touching.empty()) ++steps;  // an empty world (the menus')
            else FixedStep(static_cast<float>(Physics::kFixedStep));
        }
    }

    void FixedStep(float dt) {
        // 1. the bodies' own code (a vehicle reads its inputs and sets its wheels)
        RunFixedUpdates();
        // 2. what game code changed since the last step (there or in the frame): fields,
        //    transforms, velocities
        SyncIn();
        // 3. wheels and the forces asked for (a sleeping body wakes if they ask it to move)
        bool moving = false;
        for (Entry* e : Bodies()) {
            if (!e->build.kinematic && e->live()) {
                if (Rigidbody* rb = e->rigidbody(); rb && rb->sleepAsked_) {
                    rb->sleepAsked_ = false;
                    FallAsleep(*e, *rb);
                }
                if (e->asleep && !StaysAsleep(*e)) Wake(*e);
                if (e->asleep) {
                    DropForces(*e);
                    continue;
                }
                PushBody(*e, dt);
            }
            moving = true;
        }
        // 4. the world moves; one of nothing but static colliders, terrain and sleeping
        //    bodies has nothing that could move or meet
        if (moving) world.stepSimulation(dt, 0, dt);
        ++steps;
        // 5. bodies write back where they went (and those at rest fall asleep); pairs that
        //    began to touch are queued
        SyncOut();
        CollectContacts();
    }

    // ---- rest ----

    static bool SameInputs(const std::vector<Wheel>& a, const std::vector<Wheel>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const Wheel &x = a[i], &y = b[i];
            if (!Near(x.mount, y.mount, 0) || x.radius != y.radius || x.restLength != y.restLength ||
                x.stiffness != y.stiffness || x.damping != y.damping || x.steer != y.steer ||
                x.driveForce != y.driveForce || x.brakeForce != y.brakeForce || x.grip != y.grip)
                return false;
        }
        return true;
    }

    // Whether what the body's code asked for this step leaves it at rest.
    static bool AsksNothing(const Rigidbody& rb) {
        const float mass = std::max(rb.mass.get(), 1e-3f);
        return rb.pointForces_.empty() && Length(rb.force_) < kRestAccel * mass &&
               Length(rb.torque_) < kRestAccel * mass;
    }

    bool StaysAsleep(Entry& e) {
        const Rigidbody* rb = e.rigidbody();
        return rb && AsksNothing(*rb) && SameInputs(rb->wheels, e.sleptWith);
    }

    static void DropForces(Entry& e) {
        if (Rigidbody* rb = e.rigidbody()) {
            rb->force_ = rb->torque_ = {};
            rb->pointForces_.clear();
        }
    }

    void Wake(Entry& e) {
        e.stillSteps = 0;
        if (!e.asleep) return;
        e.asleep = false;
        if (e.body) e.body->forceActivationState(DISABLE_DEACTIVATION);
    }
    void WakeAll() {
        for (auto& e : entries) Wake(*e);
    }
    // What the world changed at an entry (built, moved or taken out) may leave a body beside
    // it or on it with nothing to rest on, or in its way: the sleeping bodies whose bounds
    // come within kWakeReach of its bounds wake. A change of the terrain reaches them all.
    void WakeNear(const Entry& e) {
        if (!e.body) return;
        if (e.build.kind == Kind::Terrain) return WakeAll();
        const btVector3 reach(kWakeReach, kWakeReach, kWakeReach);
        btVector3 lo, hi;
        e.body->getCollisionShape()->getAabb(e.body->getWorldTransform(), lo, hi);
        lo -= reach;
        hi += reach;
        for (auto& other : entries) {
            if (!other->asleep || !other->body) continue;
            btVector3 olo, ohi;
            other->body->getCollisionShape()->getAabb(other->body->getWorldTransform(), olo, ohi);
            if (TestAabbAgainstAabb2(lo, hi, olo, ohi)) Wake(*other);
        }
    }

    // After a step: a body that has been still long enough stops dead and sleeps.
    void Settle(Entry& e, Rigidbody& rb, bool askedNothing) {
        const bool prop = rb.wheels.empty();
        const bool still = askedNothing && Length(rb.velocity) < (prop ? kPropRestSpeed : kRestSpeed) &&
                           Length(rb.angularVelocity) < (prop ? kPropRestSpin : kRestSpin) &&
                           SameInputs(rb.wheels, e.sleptWith);
        if (!still) {
            e.stillSteps = 0;
            e.sleptWith = rb.wheels;  // the inputs it has to keep to count as still
            return;
        }
        if (++e.stillSteps < (prop ? kPropRestSteps : kRestSteps)) return;
        FallAsleep(e, rb);
    }

    // It stops dead and is no longer stepped, until something wakes it.
    void FallAsleep(Entry& e, Rigidbody& rb) {
        e.sleptWith = rb.wheels;
        e.asleep = true;
        e.body->setLinearVelocity({0, 0, 0});
        e.body->setAngularVelocity({0, 0, 0});
        e.body->forceActivationState(ISLAND_SLEEPING);
        rb.velocity = rb.angularVelocity = e.velocity = e.angularVelocity = {};
        for (Wheel& w : rb.wheels) w.forwardSpeed = w.sideSpeed = w.slip = 0;
    }

    void SyncIn() {
        // What an entry is built from changes only with a change of parts: while their stamp
        // stands, a static collider is looked at only when a transform moved, the terrain
        // not at all, and a body for its pose and velocities.
        const bool partsSame = detail::partsStamp == partsSeen;
        partsSeen = detail::partsStamp;
        const auto takeIn = [&](Entry& e) {
            const Kind kind = e.build.kind;
            if (partsSame && kind != Kind::Body && (kind == Kind::Terrain || e.poseSeen >= Transform::StampNow())) return;
            if (!e.live()) return;
            if (partsSame ? e.unwanted : !TakeInParts(e)) return;
            TakeInPose(e);
            if (e.build.kind == Kind::Body && !e.build.kinematic) TakeInVelocities(e);
        };
        // With no transform moved either, only the bodies have anything to take in.
        const bool stillSince = partsSame && Transform::StampNow() == stampSeen;
        stampSeen = Transform::StampNow();
        if (stillSince) {
            for (Entry* e : Bodies()) takeIn(*e);  // (nothing is rebuilt with the parts unchanged: the list stands)
            return;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) takeIn(*entries[i]);
    }

    // The entry rebuilt if its parts now want something else. False: nothing more to take
    // in (the terrain lies where its grid says; an entry whose parts want nothing waits for
    // its component's OnDisable to take it out).
    bool TakeInParts(Entry& e) {
        const Entry::Parts& parts = PartsOf(e);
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
        if (BuiltAsWanted(*e.object, parts, e.build)) return true;
        Build want;
        if (!Wanted(*e.object, parts, want)) {
            e.unwanted = true;
            return false;
        }
        if (!(want == e.build)) Rebuild(e, want);
        return true;
    }

    // Game code moved the object: the body goes there. The pose is compared only when the
    // transform (or one above it) changed since it was last looked at.
    void TakeInPose(Entry& e) {
        const Transform& transform = e.object->transform();
        const bool moved = transform.ChangedSince(e.poseSeen);
        e.poseSeen = Transform::StampNow();
        if (!moved) return;
        const Vec3 p = transform.position();
        const Quat q = transform.rotation();
        if (Near(p, e.position, kTeleportTolerance) && Near(q, e.rotation, kTeleportTolerance)) return;
        e.position = p;
        e.rotation = q;
        WakeNear(e);
        e.body->setWorldTransform(BodyTransform(e, p, q));
        e.body->setInterpolationWorldTransform(e.body->getWorldTransform());
        world.updateSingleAabb(e.body.get());
        WakeNear(e);
    }

    // Game code set the body's velocities.
    void TakeInVelocities(Entry& e) {
        Rigidbody* rb = e.rigidbody();
        if (!rb) return;
        if (!Near(rb->velocity, e.velocity, 0)) {
            Wake(e);
            e.body->setLinearVelocity(Bt(rb->velocity));
        }
        if (!Near(rb->angularVelocity, e.angularVelocity, 0)) {
            Wake(e);
            e.body->setAngularVelocity(Bt(rb->angularVelocity));
        }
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

    void PushBody(Entry& e, float dt) {
        Rigidbody* rb = e.rigidbody();
        if (!rb) return;
        e.askedNothing = AsksNothing(*rb);
        btRigidBody& body = *e.body;
        if (!rb->wheels.empty()) PushWheels(e, *rb, dt);
        if (rb->force_.x != 0 || rb->force_.y != 0 || rb->force_.z != 0) body.applyCentralForce(Bt(rb->force_));
        if (rb->torque_.x != 0 || rb->torque_.y != 0 || rb->torque_.z != 0) body.applyTorque(Bt(rb->torque_));
        for (auto& pf : rb->pointForces_)
            body.applyForce(Bt(pf.force), Bt(pf.point) - body.getCenterOfMassPosition());
        rb->force_ = rb->torque_ = {};
        rb->pointForces_.clear();
    }

    // The raycast wheels of one body (see engine::Wheel).
    void PushWheels(Entry& e, Rigidbody& rb, float dt) {
        btRigidBody& body = *e.body;
        Vec3 position;
        Quat rotation;
        ObjectPose(e, position, rotation);
        const Vec3 up = rotation.Rotate(Vec3::up());
        const Vec3 forward = rotation.Rotate(Vec3::forward());
        const btVector3 com = body.getCenterOfMassPosition();
        const btVector3 gravity = body.getGravity();

        // 1. every wheel finds the ground and springs
        int touching = 0;
        wheelGround.assign(rb.wheels.size(), nullptr);
        for (std::size_t i = 0; i < rb.wheels.size(); ++i) {
            Wheel& w = rb.wheels[i];
            const Vec3 mount = position + rotation.Rotate(w.mount);
            const float reach = w.restLength + w.radius;
            RaycastHit hit;
            const float before = w.length;
            const bool wasTouching = w.touching;
            Entry* ground = nullptr;
            w.touching = Cast(mount, up * -1.0f, reach, hit, e.object, &ground);
            if (!w.touching) {
                w.length = w.restLength;
                w.centre = mount - up * w.restLength;
                w.load = w.forwardSpeed = w.sideSpeed = w.slip = 0;
                w.surfaceGrip = 1;
                w.surfaceDrag = kPackedDirtDrag;
                continue;
            }
            ++touching;
            const float free = hit.distance - w.radius;
            w.length = std::clamp(free, 0.0f, w.restLength);
            w.centre = mount - up * w.length;
            w.contactPoint = hit.point;
            w.contactNormal = hit.normal;
            w.surfaceGrip = hit.grip;
            w.surfaceDrag = hit.drag;
            const float closing = wasTouching ? (before - w.length) / dt : 0.0f;
            float spring = w.stiffness * (w.restLength - w.length) + w.damping * closing;
            if (free < 0) spring += w.stiffness * 4 * -free;  // the bump stop
            w.load = std::max(spring, 0.0f) * std::max(Dot(hit.normal, up), 0.0f);
            // A wheel on a collider touches it (a log driven over is met, as a rock run into is).
            if (ground && ground->build.kind != Kind::Terrain) {
                wheelTouches.push_back({std::min(e.id, ground->id), std::max(e.id, ground->id)});
                wheelGround[i] = ground;
            }
        }

        // 2. the tyres (see engine::Wheel). The force that would stop a contact point in this
        //    step (gravity included, so a parked vehicle holds on a slope) is shared by the
        //    wheels on the ground: no tyre ever pushes harder than that.
        for (std::size_t i = 0; i < rb.wheels.size(); ++i) {
            Wheel& w = rb.wheels[i];
            if (!w.touching) continue;
            const Vec3 n = w.contactNormal;
            const Vec3 heading = Quat::AxisAngle(up, w.steer).Rotate(forward);
            const Vec3 along = Normalized(heading - n * Dot(heading, n));
            const Vec3 across = Normalized(Cross(n, along));
            const btVector3 rel = Bt(w.contactPoint) - com;
            const Vec3 v = Ours(body.getVelocityInLocalPoint(rel));
            const Vec3 g = Ours(gravity);
            w.forwardSpeed = Dot(v, along);
            w.sideSpeed = Dot(v, across);
            const float share = 1.0f / static_cast<float>(touching);
            // The body's whole mass, not the contact point's effective mass: the wheels
            // together must stop the body itself, or it creeps down a slope.
            const float mass = body.getInvMass() > 0 ? 1.0f / body.getInvMass() : 0.0f;
            auto stopping = [&](Vec3 dir, float speed) { return -(speed + Dot(g, dir) * dt) * mass / dt * share; };
            const float limit = w.grip * w.surfaceGrip * w.load;

            // Along: the drive, and against the rolling the brakes and the ground's drag.
            const float resist = w.brakeForce + w.surfaceDrag * w.load;
            const float lengthwise = w.driveForce + std::clamp(stopping(along, w.forwardSpeed), -resist, resist);

            // Across: what the slip angle gives, once the wheel rolls; at walking pace all
            // the grip there is, as static friction.
            const float slipAngle = std::atan2(std::fabs(w.sideSpeed), std::max(std::fabs(w.forwardSpeed), kSlipSpeed));
            const float rolling = std::clamp((std::fabs(w.forwardSpeed) - kHoldSpeed) / kHoldSpeed, 0.0f, 1.0f);
            const float cap = limit * ((1 - rolling) + rolling * SlipCurve(slipAngle));
            float side = std::clamp(stopping(across, w.sideSpeed), -cap, cap);

            // Both within the friction circle: a tyre that pulls or brakes hard grips less across.
            const float asked = std::sqrt(side * side + lengthwise * lengthwise);
            const float scale = asked > limit && asked > 0 ? limit / asked : 1.0f;
            side *= scale;
            const float sliding = rolling * std::clamp((slipAngle - kPeakSlip * 0.5f) / (kPeakSlip * 1.5f), 0.0f, 1.0f);
            const float spinning = asked > limit && asked > 0 ? std::min(1.0f, (asked - limit) / asked * 2.0f) : 0.0f;
            w.slip = std::max(sliding, spinning);

            // Along the ground at the contact: load moves between the axles. Across it, part
            // way up towards the centre of mass (the roll influence).
            const Vec3 lever = w.contactPoint + up * (Dot(Ours(com) - w.contactPoint, up) * (1 - kRollInfluence));
            const Vec3 pressed = n * w.load + along * (lengthwise * scale);
            body.applyForce(Bt(pressed), rel);
            body.applyForce(Bt(across * side), Bt(lever) - com);
            w.spin += w.forwardSpeed / std::max(w.radius, 0.05f) * dt;
            // What the wheel stands on, if it can move, is pushed back as hard.
            if (Entry* under = wheelGround[i]; under && under->body && under->build.kind == Kind::Body &&
                                               !under->build.kinematic && under->body->getInvMass() > 0) {
                Wake(*under);
                under->body->applyForce(-Bt(pressed + across * side),
                                        Bt(w.contactPoint) - under->body->getCenterOfMassPosition());
            }
        }
    }

    void SyncOut() {
        // Where no transform moved since SyncIn but the bodies' own, and none of them carries
        // others with it, the static colliders stood still: the next SyncIn need not look at them.
        bool onlyBodiesMoved = Transform::StampNow() == stampSeen;
        for (Entry* ep : Bodies()) {
            Entry& e = *ep;
            if (e.build.kinematic || !e.live()) continue;
            if (e.asleep && e.body->getActivationState() == ISLAND_SLEEPING) continue;  // where it was
            if (e.asleep) Wake(e);  // something awake ran into it
            Vec3 p;
            Quat q;
            ObjectPose(e, p, q);
            if (!e.object->children().empty()) onlyBodiesMoved = false;
            e.object->transform().SetPositionAndRotation(p, q);
            // What the transform reads back is what counts as "unchanged" at the next step.
            e.position = e.object->transform().position();
            e.rotation = e.object->transform().rotation();
            if (Rigidbody* rb = e.rigidbody()) {
                rb->velocity = e.velocity = Ours(e.body->getLinearVelocity());
                rb->angularVelocity = e.angularVelocity = Ours(e.body->getAngularVelocity());
                Settle(e, *rb, e.askedNothing);
            }
        }
        if (onlyBodiesMoved) stampSeen = Transform::StampNow();
    }

    void CollectContacts() {
        std::vector<Touch>& now = touchingNow;
        std::vector<Pair>& begun = begunNow;
        now.clear();
        begun.clear();
        auto wasTouching = [&](const Pair& p) {
            auto it = std::lower_bound(touching.begin(), touching.end(), p,
                                       [](const Touch& t, const Pair& q) { return t.pair < q; });
            return it != touching.end() && it->pair == p;
        };
        const int n = dispatcher.getNumManifolds();
        for (int i = 0; i < n; ++i) {
            btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            const int points = m->getNumContacts();
            if (points == 0) continue;
            auto* a = static_cast<Entry*>(m->getBody0()->getUserPointer());
            auto* b = static_cast<Entry*>(m->getBody1()->getUserPointer());
            if (!a || !b || a->build.kind == Kind::Terrain || b->build.kind == Kind::Terrain) continue;
            const Pair p{std::min(a->id, b->id), std::max(a->id, b->id)};
            btScalar deepest = BT_LARGE_FLOAT;
            for (int k = 0; k < points; ++k) deepest = std::min(deepest, m->getContactPoint(k).getDistance());
            const bool was = wasTouching(p);
            if (was || deepest < -kBeginDepth) now.push_back({p, steps});
            if (!was && deepest < -kBeginDepth) begun.push_back(p);
        }
        // A wheel standing on a collider touches it as the body would.
        for (const Pair& p : wheelTouches) {
            if (!wasTouching(p)) begun.push_back(p);
            now.push_back({p, steps});
        }
        wheelTouches.clear();
        // Pairs out of touch for a moment only are still together.
        for (const Touch& t : touching)
            if (steps - t.lastStep < kApartSteps) now.push_back(t);
        std::sort(now.begin(), now.end(), [](const Touch& x, const Touch& y) {
            return x.pair != y.pair ? x.pair < y.pair : x.lastStep > y.lastStep;
        });
        now.erase(std::unique(now.begin(), now.end(), [](const Touch& x, const Touch& y) { return x.pair == y.pair; }),
                  now.end());
        std::swap(touching, now);
        std::sort(begun.begin(), begun.end());
        begun.erase(std::unique(begun.begin(), begun.end()), begun.end());
        for (const Pair& p : begun) {
            Entry* a = ById(p.a);
            Entry* b = ById(p.b);
            if (!a || !b || !a->live() || !b->live()) continue;
            // The body first: it is the side that ran into the other.
            if (a->build.kind != Kind::Body && b->build.kind == Kind::Body) std::swap(a, b);
            engine.QueueTriggerEnter(*a->object, *b->object);
        }
    }

    Entry* ById(std::uint64_t id) {
        for (auto& e : entries)
            if (e->id == id) return e.get();
        return nullptr;
    }

    // ---- queries ----

    bool Raycast(Vec3 from, Vec3 direction, float maxDistance, RaycastHit& hit, const GameObject* ignore) const {
        return Cast(from, direction, maxDistance, hit, ignore, nullptr);
    }

    // Raycast, also telling which entry was hit (`what`: nullptr for something not built here).
    bool Cast(Vec3 from, Vec3 direction, float maxDistance, RaycastHit& hit, const GameObject* ignore,
              Entry** what) const {
        const Vec3 dir = Normalized(direction);
        if (maxDistance <= 0 || Length(dir) == 0) return false;
        struct Solid : btCollisionWorld::ClosestRayResultCallback {
            const GameObject* ignore;
            Solid(const btVector3& a, const btVector3& b, const GameObject* skip)
                : ClosestRayResultCallback(a, b), ignore(skip) {}
            bool needsCollision(btBroadphaseProxy* proxy) const override {
                if (!ClosestRayResultCallback::needsCollision(proxy)) return false;
                auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                if (obj->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) return false;
                auto* e = static_cast<const Entry*>(obj->getUserPointer());
                return !(e && ignore && e->object == ignore);
            }
        };
        const btVector3 a = Bt(from), b = Bt(from + dir * maxDistance);
        Solid cb(a, b, ignore);
        world.rayTest(a, b, cb);
        if (!cb.hasHit()) return false;
        auto* e = static_cast<Entry*>(cb.m_collisionObject->getUserPointer());
        if (what) *what = e;
        hit.point = Ours(cb.m_hitPointWorld);
        hit.normal = Normalized(Ours(cb.m_hitNormalWorld));
        hit.distance = cb.m_closestHitFraction * maxDistance;
        hit.object = e ? e->object : nullptr;
        hit.grip = 1;
        hit.drag = kPackedDirtDrag;
        if (e && e->build.kind == Kind::Terrain) {
            hit.grip = e->grid.GripAt(hit.point.x, hit.point.z);
            hit.drag = e->grid.DragAt(hit.point.x, hit.point.z);
            // The grid's own slope there rather than the triangle's: no step in the normal
            // where the ray crosses a triangle edge.
            const Vec3 smooth = SmoothNormal(e->grid, hit.point.x, hit.point.z);
            if (Length(smooth) > 0) hit.normal = smooth;
        }
        return true;
    }
};

namespace {
const HeightGrid* TerrainGrid(const btCollisionObject* o) {
    const auto* e = static_cast<const PhysicsWorld::Impl::Entry*>(o->getUserPointer());
    return e && e->build.kind == PhysicsWorld::Impl::Kind::Terrain ? &e->grid : nullptr;
}
}  // namespace

PhysicsWorld::PhysicsWorld(Engine& engine) : impl_(std::make_unique<Impl>(engine)) {}
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::Refresh(GameObject& object, const Component* leaving) { impl_->Refresh(object, leaving); }
void PhysicsWorld::Step(double deltaTime) { impl_->Step(deltaTime); }
bool PhysicsWorld::Raycast(Vec3 from, Vec3 direction, float maxDistance, RaycastHit& hit, const GameObject* ignore) const {
    return impl_->Raycast(from, direction, maxDistance, hit, ignore);
}
std::uint64_t PhysicsWorld::steps() const { return impl_->steps; }
std::size_t PhysicsWorld::objectCount() const { return impl_->entries.size(); }

// ---- components ----

namespace {
void RefreshOf(Component& c, const Component* leaving) {
    if (c.destroyed() && !leaving) return;
    if (Engine* e = Engine::TryCurrent(); e && &c.gameObject().engine() == e) e->physics().Refresh(c.gameObject(), leaving);
}
}  // namespace

void Rigidbody::AddForce(Vec3 force) { force_ = force_ + force; }
void Rigidbody::AddForceAtPosition(Vec3 force, Vec3 worldPoint) { pointForces_.push_back({force, worldPoint}); }
void Rigidbody::AddTorque(Vec3 torque) { torque_ = torque_ + torque; }
void Rigidbody::Sleep() { sleepAsked_ = true; }
Vec3 Rigidbody::GetPointVelocity(Vec3 worldPoint) const {
    const Vec3 com = transform().position() + transform().rotation().Rotate(centerOfMass);
    return velocity + Cross(angularVelocity, worldPoint - com);
}
void Rigidbody::OnEnable() { RefreshOf(*this, nullptr); }
void Rigidbody::OnDisable() { RefreshOf(*this, this); }
void Rigidbody::OnDestroy() { RefreshOf(*this, this); }

void Collider::OnEnable() { RefreshOf(*this, nullptr); }
void Collider::OnDisable() { RefreshOf(*this, this); }
void Collider::OnDestroy() { RefreshOf(*this, this); }

void Terrain::SetGrid(HeightGrid grid) {
    if (!grid.empty() && grid.grip.size() != grid.heights.size()) grid.grip.clear();
    if (!grid.empty() && grid.drag.size() != grid.heights.size()) grid.drag.clear();
    if (!grid.empty() && !(grid.cellSize > 0)) {
        LogError("Terrain on '" + gameObject().name() + "': the grid's cell size must be positive");
        return;
    }
    grid_ = std::move(grid);
    ++version_;
    ++detail::partsStamp;
    if (isActiveAndEnabled()) RefreshOf(*this, nullptr);
}
void Terrain::OnEnable() { RefreshOf(*this, nullptr); }
void Terrain::OnDisable() { RefreshOf(*this, this); }
void Terrain::OnDestroy() { RefreshOf(*this, this); }

bool Physics::Raycast(Vec3 from, Vec3 direction, float maxDistance, RaycastHit& hit, const GameObject* ignore) {
    Engine* e = Engine::TryCurrent();
    return e && e->physics().Raycast(from, direction, maxDistance, hit, ignore);
}

}  // namespace engine
