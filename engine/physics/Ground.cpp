#include "engine/physics/Ground.h"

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

bool CastRay(const btCollisionWorld& world, Vec3 from, Vec3 direction, float maxDistance, RaycastHit& hit,
             const GameObject* ignore, Entry** what) {
    const Vec3 dir = Normalized(direction);
    if (maxDistance <= 0 || Length(dir) == 0) return false;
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
