#pragma once
// Finding the ground: rays through the world, and the terrain's smooth slope that rays and
// contacts on the terrain take instead of its triangles'. Private to the physics world.
#include <vector>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <btBulletCollisionCommon.h>

#include "engine/Physics.h"

namespace engine::physics {

struct Entry;

// The first solid thing on the segment from `from` along `direction` within `maxDistance`,
// passing through `ignore`'s colliders (see Physics::Raycast); `what`, when given, is told
// the entry hit (nullptr for something not built by the world).
bool CastRay(const btCollisionWorld& world, Vec3 from, Vec3 direction, float maxDistance, RaycastHit& hit,
             const GameObject* ignore, Entry** what);

// The wheels' rays: the terrain first, by Bullet's own test of its triangles, then the
// colliders whose bounds the ray's box meets, found in the broadphase's trees (the same hit
// as CastRay, without walking the trees along the ray: a wheel's ray is short, the terrain's
// bounds hold every ray). `terrains`: the world's terrain entries, current when it casts.
class WheelRays {
public:
    WheelRays(const btDbvtBroadphase& broadphase, const std::vector<Entry*>& terrains)
        : broadphase_(broadphase), terrains_(terrains) {}
    bool Cast(Vec3 from, Vec3 direction, float maxDistance, RaycastHit& hit, const GameObject* ignore,
              Entry** what) const;

private:
    const btDbvtBroadphase& broadphase_;
    const std::vector<Entry*>& terrains_;
    mutable std::vector<const btDbvtNode*> stack_;  // the trees' walk (storage, reused)
};

// Bullet's hook for a contact being made: one on the terrain takes the grid's smooth normal
// instead of its triangle's, so a chassis sliding over the ground does not catch on the
// edges (internal-edge smoothing; set as gContactAddedCallback).
bool SmoothTerrainContact(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                          const btCollisionObjectWrapper* w1, int, int);

}  // namespace engine::physics
