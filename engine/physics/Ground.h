#pragma once
// Finding the ground: rays through the world, and the terrain's smooth slope that rays and
// contacts on the terrain take instead of its triangles'. Private to the physics world.
#include <btBulletCollisionCommon.h>

#include "engine/Physics.h"

namespace engine::physics {

struct Entry;

// The first solid thing on the segment from `from` along `direction` within `maxDistance`,
// passing through `ignore`'s colliders (see Physics::Raycast); `what`, when given, is told
// the entry hit (nullptr for something not built by the world).
bool CastRay(const btCollisionWorld& world, Vec3 from, Vec3 direction, float maxDistance, RaycastHit& hit,
             const GameObject* ignore, Entry** what);

// Bullet's hook for a contact being made: one on the terrain takes the grid's smooth normal
// instead of its triangle's, so a chassis sliding over the ground does not catch on the
// edges (internal-edge smoothing; set as gContactAddedCallback).
bool SmoothTerrainContact(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                          const btCollisionObjectWrapper* w1, int, int);

}  // namespace engine::physics
