#pragma once
// Between the engine's vectors and Bullet's, and the tolerances the world compares with.
// Private to the physics world (engine/physics/, engine/PhysicsWorld.cpp).
#include <cmath>

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>

#include "engine/Math.h"

namespace engine::physics {

inline btVector3 Bt(Vec3 v) { return {v.x, v.y, v.z}; }
inline Vec3 Ours(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion Bt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Quat Ours(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

inline bool Near(Vec3 a, Vec3 b, float tol) {
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}
inline bool Near(Quat a, Quat b, float tol) {
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol &&
           std::fabs(a.w - b.w) <= tol;
}

}  // namespace engine::physics
