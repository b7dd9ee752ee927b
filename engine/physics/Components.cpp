// The physics components' own calls: a change that the world must take in refreshes the
// object's part in it (engine/PhysicsWorld.h).
#include <utility>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/PhysicsWorld.h"

namespace engine {

namespace {
// `leaving` names the component that is being disabled or destroyed, so the world can tell it from
// the parts that stay. A destroyed component gets through only in that role. Objects of an engine
// other than the current one are passed over.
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
    // The centre of mass is given in the object's own space, so it is rotated before being added
    // to the position. At rest but spinning at (0, 2, 0), a point 3 along x from it moves at (0,
    // 0, -6).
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
    // Grip and drag run parallel to the heights, so a list of another length is dropped whole: 6
    // grips for 9 heights leaves none.
    if (!grid.empty() && grid.grip.size() != grid.heights.size()) grid.grip.clear();
    if (!grid.empty() && grid.drag.size() != grid.heights.size()) grid.drag.clear();
    // Written as a negation so NaN is refused too; the previous grid then stays in place.
    if (!grid.empty() && !(grid.cellSize > 0)) {
        LogError("Terrain on '" + gameObject().name() + "': the grid's cell size must be positive");
        return;
    }
    grid_ = std::move(grid);
    NoticeChange();
    // An inactive terrain just stores the grid, and OnEnable refreshes the world later.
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
