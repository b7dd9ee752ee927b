#include "engine/physics/Ground.h"

#include <algorithm>

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

#include "engine/physics/Entry.h"

namespace engine::physics {

namespace {

// The terrain's own smooth slope at (x, z): its normal from the grid's bilinear surface,
// the same on both sides of a triangle edge.
Vec3 SmoothNormal(const HeightGrid& g, float x, float z) {
    const float h = g.cellSize * 0.5f;
    const float dx = g.HeightAt(x + h, z) - g.HeightAt(x - h, z);
    const float dz = g.HeightAt(x, z + h) - g.HeightAt(x, z - h);
    return Normalized({-dx / (2 * h), 1, -dz / (2 * h)});
}

const HeightGrid* TerrainGrid(const btCollisionObject* o) {
    const auto* e = static_cast<const Entry*>(o->getUserPointer());
    return e && e->build.kind == Kind::Terrain ? &e->grid : nullptr;
}

// What a ray meets: solid colliders and the terrain, never the ignored object's.
struct Solid : btCollisionWorld::ClosestRayResultCallback {
    const GameObject* ignore;
    Solid(const btVector3& a, const btVector3& b, const GameObject* skip) : ClosestRayResultCallback(a, b), ignore(skip) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (!ClosestRayResultCallback::needsCollision(proxy)) return false;
        auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (obj->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) return false;
        auto* e = static_cast<const Entry*>(obj->getUserPointer());
        return !(e && ignore && e->object == ignore);
    }
};

}  // namespace

namespace {

// The hit the callback holds, as a RaycastHit (with the terrain's grip, drag and slope).
bool TakeHit(const Solid& cb, float maxDistance, RaycastHit& hit, Entry** what) {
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

btTransform At(const btVector3& p) {
    btTransform t;
    t.setIdentity();
    t.setOrigin(p);
    return t;
}

bool IsTerrain(const btCollisionObject* o) {
    const auto* e = static_cast<const Entry*>(o->getUserPointer());
    return e && e->build.kind == Kind::Terrain;
}

}  // namespace

bool CastRay(const btCollisionWorld& world, Vec3 from, Vec3 direction, float maxDistance, RaycastHit& hit,
             const GameObject* ignore, Entry** what) {
    const Vec3 dir = Normalized(direction);
    if (maxDistance <= 0 || Length(dir) == 0) return false;
    const btVector3 a = Bt(from), b = Bt(from + dir * maxDistance);
    Solid cb(a, b, ignore);
    world.rayTest(a, b, cb);
    return TakeHit(cb, maxDistance, hit, what);
}

bool WheelRays::Cast(Vec3 from, Vec3 direction, float maxDistance, RaycastHit& hit, const GameObject* ignore,
                     Entry** what) const {
    const Vec3 dir = Normalized(direction);
    if (maxDistance <= 0 || Length(dir) == 0) return false;
    const btVector3 a = Bt(from), b = Bt(from + dir * maxDistance);
    Solid cb(a, b, ignore);
    const btTransform rayFrom = At(a), rayTo = At(b);
    const auto test = [&](btCollisionObject* o) {
        if (cb.m_closestHitFraction == 0 || !cb.needsCollision(o->getBroadphaseHandle())) return;
        btCollisionWorld::rayTestSingle(rayFrom, rayTo, o, o->getCollisionShape(), o->getWorldTransform(), cb);
    };
    // 1. the terrain, by Bullet's own test of its triangles
    for (const Entry* t : terrains_)
        if (t->body) test(t->body.get());
    // 2. the colliders whose bounds the ray's box meets, in both of the broadphase's trees
    btVector3 lo = a, hi = a;
    lo.setMin(b);
    hi.setMax(b);
    const btDbvtVolume box = btDbvtVolume::FromMM(lo, hi);
    for (const btDbvt& tree : broadphase_.m_sets) {
        if (!tree.m_root) continue;
        std::size_t top = 0;
        stack_.resize(std::max<std::size_t>(stack_.size(), 64));
        stack_[top++] = tree.m_root;
        while (top > 0) {
            const btDbvtNode* n = stack_[--top];
            if (!Intersect(n->volume, box)) continue;
            if (n->isinternal()) {
                if (top + 2 > stack_.size()) stack_.resize(stack_.size() * 2);
                stack_[top++] = n->childs[0];
                stack_[top++] = n->childs[1];
                continue;
            }
            auto* o = static_cast<btCollisionObject*>(static_cast<btBroadphaseProxy*>(n->data)->m_clientObject);
            if (!IsTerrain(o)) test(o);
        }
    }
    return TakeHit(cb, maxDistance, hit, what);
}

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

}  // namespace engine::physics
