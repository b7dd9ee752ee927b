/*
 * Turns an object's physics parts into a Build, and a Build into Bullet objects in the world.
 * Wanted chooses: nothing for an inactive object, terrain ahead of a collider, a body where an
 * active Rigidbody joins a collider, else a static. BuiltAsWanted tests an existing build against
 * the same rules, so a change to one function belongs in both. BuildBody fills the entry, which
 * owns the grid, shapes and body; Bullet keeps raw pointers to these, so they must outlive the
 * body's time in the world.
 */
#include "engine/physics/Colliders.h"

#include <algorithm>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include "engine/Log.h"

namespace engine::physics {

namespace {

// Shape names are a few letters: compared in place rather than by a library call.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

std::unique_ptr<btCollisionShape> MakeShape(const Build& b, const GameObject& owner) {
    // Bullet takes half extents. Each side is held to at least 0.01, so a size of 2 gives 1 and a
    // size of 0 gives 0.005 rather than a degenerate shape.
    const Vec3 half{std::max(b.size.x, 0.01f) * 0.5f, std::max(b.size.y, 0.01f) * 0.5f,
                    std::max(b.size.z, 0.01f) * 0.5f};
    if (b.shape == "cylinder") return std::make_unique<btCylinderShape>(Bt(half));
    if (b.shape == "cylinder-x") return std::make_unique<btCylinderShapeX>(Bt(half));
    if (b.shape != "box")
        LogWarning("Collider on '" + owner.name() + "': unknown shape '" + b.shape + "', a box stands in");
    return std::make_unique<btBoxShape>(Bt(half));
}

void BuildCollider(Entry& e, btDynamicsWorld& world) {
    const Build& b = e.build;
    e.child = MakeShape(b, *e.object);
    // The body's frame sits at its centre of mass; the shape is placed about it.
    e.compound = std::make_unique<btCompoundShape>(false, 1);
    btTransform local;
    local.setIdentity();
    // With the collider's center at y 0.5 and the centre of mass at y 0.2, the shape sits 0.3
    // above the body's frame.
    local.setOrigin(Bt(b.center - b.com));
    e.compound->addChildShape(local, e.child.get());

    const bool dynamic = b.kind == Kind::Body && !b.kinematic;
    // Bullet takes zero mass to mean a body that forces don't move, which suits statics and
    // kinematic bodies alike.
    const btScalar mass = dynamic ? b.mass : 0;
    btVector3 inertia(0, 0, 0);
    if (dynamic) e.compound->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, e.compound.get(), inertia);
    // Bullet multiplies the two frictions by default: 0.6 against 0.6 gives 0.36.
    info.m_friction = 0.6f;
    info.m_restitution = std::clamp(b.bounciness, 0.0f, 1.0f);  // a pair bounces by the product of the two
    e.body = std::make_unique<btRigidBody>(info);
    // Leads from a Bullet body back to its entry, so the entry must not change address while the
    // body exists.
    e.body->setUserPointer(&e);
    // Flags are settled before the body is added, because addRigidBody reads them to tell static
    // and kinematic bodies from moving ones. A trigger still yields contacts but isn't pushed by
    // them.
    int flags = e.body->getCollisionFlags();
    if (b.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    if (b.kind == Kind::Body && b.kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    e.body->setCollisionFlags(flags);
    // Bullet would otherwise put a slow body to sleep and stop simulating it.
    if (b.kind == Kind::Body) e.body->setActivationState(DISABLE_DEACTIVATION);

    e.position = e.object->transform().position();
    e.rotation = e.object->transform().rotation();
    e.body->setWorldTransform(BodyTransform(e, e.position, e.rotation));
    // Bullet derives a kinematic body's velocity from the change since this transform. Left at
    // identity, the first step would read the distance from the origin as a sudden leap.
    e.body->setInterpolationWorldTransform(e.body->getWorldTransform());
    if (dynamic) {
        if (const Rigidbody* rb = e.rigidbody()) {
            e.body->setDamping(std::clamp(b.linearDamping, 0.0f, 1.0f), std::clamp(b.angularDamping, 0.0f, 1.0f));
            // Starting from the component's velocities keeps a moving body moving through a
            // rebuild.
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
    // Both sides' masks must agree for a pair to be tested. Statics accept only bodies, so static
    // and terrain pairs are never tested.
    world.addRigidBody(e.body.get(), body ? kBodyGroup : kStaticGroup, body ? btBroadphaseProxy::AllFilter : kBodyGroup);
}

// The grid the terrain stands on: its own, or the stand-in, a flat square under the object.
HeightGrid TerrainGridOf(const Entry& e) {
    const Terrain* t = e.parts.terrain;
    if (t && !t->grid().empty()) return t->grid();
    HeightGrid g;
    if (!(e.build.terrainSize > 0)) return g;  // no ground until a grid or a size
    const Vec3 p = e.object->transform().position();
    const float size = t ? t->size.get() : 0.0f;
    // Two samples a side make one cell as wide as the terrain, centred on the object: size 100 at
    // x 20 puts the corner at x -30.
    g.columns = g.rows = 2;
    g.cellSize = size;
    g.origin = {p.x - size * 0.5f, p.y, p.z - size * 0.5f};
    g.heights.assign(4, 0.0f);
    return g;
}

void BuildTerrain(Entry& e, btDynamicsWorld& world) {
    // The entry keeps its own copy because the heightfield shape reads the heights through a
    // pointer; changing or freeing them while the shape lives would corrupt collisions.
    e.grid = TerrainGridOf(e);
    if (e.grid.empty()) return;
    const HeightGrid& g = e.grid;
    const auto [lo, hi] = std::minmax_element(g.heights.begin(), g.heights.end());
    // Flat ground still gets some thickness: heights all at 2 give the range 2 to 2.01.
    const float minH = *lo, maxH = std::max(*hi, *lo + 0.01f);
    auto shape = std::make_unique<btHeightfieldTerrainShape>(g.columns, g.rows, g.heights.data(), minH, maxH, 1, false);
    shape->setLocalScaling({g.cellSize, 1, g.cellSize});
    e.child = std::move(shape);

    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, e.child.get());
    info.m_friction = 0.8f;
    e.body = std::make_unique<btRigidBody>(info);
    e.body->setUserPointer(&e);
    // Makes Bullet call the contact-added callback, if one is installed, for contacts with the
    // terrain.
    e.body->setCollisionFlags(e.body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    // The shape is centred on its bounds: move it to the grid's corner.
    btTransform at;
    at.setIdentity();
    // For heights from 2 to 6 the shape's middle is at 4, so the body is raised by 4 and a sample
    // of 2 lands 2 above the origin's y.
    at.setOrigin({g.origin.x + g.width() * 0.5f, g.origin.y + (minH + maxH) * 0.5f, g.origin.z + g.depth() * 0.5f});
    e.body->setWorldTransform(at);
    world.addRigidBody(e.body.get(), kStaticGroup, kBodyGroup);
}

}  // namespace

// Fields that the chosen kind doesn't use are left as they came, so `out` should arrive freshly
// constructed.
bool Wanted(const GameObject& g, const Parts& parts, Build& out) {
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
        // A mass of zero or less becomes 1, since zero would make the body static in Bullet.
        // BuiltAsWanted repeats this substitution; otherwise such a body would never match its
        // build.
        out.mass = rb->mass > 0 ? rb->mass.get() : 1.0f;
        out.com = rb->centerOfMass;
        out.linearDamping = rb->linearDamping;
        out.angularDamping = rb->angularDamping;
    }
    return true;
}

// Terrain gets false even when unchanged, which sends the caller to Wanted for the full answer.
bool BuiltAsWanted(const GameObject& g, const Parts& parts, const Build& built) {
    const Collider* c = parts.collider;
    if (g.destroyed() || !g.activeInHierarchy() || parts.terrain || !c) return false;
    if (built.trigger != c->isTrigger || built.bounciness != c->bounciness || !(built.size == c->size) ||
        !(built.center == c->center) || !SameText(built.shape, c->shape) || built.terrainVersion != 0 ||
        built.terrainSize != 0)
        return false;
    if (const Rigidbody* rb = parts.active)
        return built.kind == Kind::Body && built.kinematic == rb->isKinematic &&
               built.mass == (rb->mass > 0 ? rb->mass.get() : 1.0f) && built.com == rb->centerOfMass &&
               built.linearDamping == rb->linearDamping && built.angularDamping == rb->angularDamping;
    // A static has no Rigidbody to read, so the body fields must still hold their untouched
    // values; anything else means a Rigidbody has since gone.
    return built.kind == Kind::Static && !built.kinematic && built.mass == 0 && built.com == Vec3{};
}

void BuildBody(Entry& e, btDynamicsWorld& world) {
    if (e.build.kind == Kind::Terrain) BuildTerrain(e, world);
    else BuildCollider(e, world);
}

}  // namespace engine::physics
