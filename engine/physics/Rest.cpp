#include "engine/physics/Rest.h"

#include <algorithm>

namespace engine::physics {

namespace {

constexpr float kRestSpeed = 0.02f;        // m/s
constexpr float kRestSpin = 0.02f;         // rad/s
constexpr float kRestAccel = 0.02f;        // m/s² (or rad/s² per kg for a torque): a force worth the name
constexpr std::uint64_t kRestSteps = 240;  // 2 s
constexpr float kWakeReach = 0.5f;         // m round a change in the world that wakes a body
// A body without wheels (a prop knocked over) rests sooner: on uneven ground it never quite
// stops rocking on the edges of the terrain's triangles.
constexpr float kPropRestSpeed = 0.1f;         // m/s
constexpr float kPropRestSpin = 0.2f;          // rad/s
constexpr std::uint64_t kPropRestSteps = 120;  // 1 s

bool SameInputs(const std::vector<Wheel>& a, const std::vector<Wheel>& b) {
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

}  // namespace

bool Rest::BeforeStep(const std::vector<Entry*>& bodies) {
    bool moving = false;
    for (Entry* e : bodies) {
        if (!e->build.kinematic && e->live()) {
            if (Rigidbody* rb = e->rigidbody(); rb && Asked::TakeSleep(*rb)) FallAsleep(*e, *rb);
            if (e->asleep && !StaysAsleep(*e)) Wake(*e);
            if (e->asleep) continue;
        }
        moving = true;
    }
    return moving;
}

bool Rest::AsksNothing(const Rigidbody& rb) {
    const float mass = std::max(rb.mass.get(), 1e-3f);
    return Asked::PointForces(rb).empty() && Length(Asked::Force(rb)) < kRestAccel * mass &&
           Length(Asked::Torque(rb)) < kRestAccel * mass;
}

bool Rest::StaysAsleep(Entry& e) {
    const Rigidbody* rb = e.rigidbody();
    return rb && AsksNothing(*rb) && SameInputs(rb->wheels, e.sleptWith);
}

void Rest::DropForces(Entry& e) {
    if (Rigidbody* rb = e.rigidbody()) {
        Asked::Force(*rb) = Asked::Torque(*rb) = {};
        Asked::PointForces(*rb).clear();
    }
}

void Rest::Wake(Entry& e) {
    e.stillSteps = 0;
    if (!e.asleep) return;
    e.asleep = false;
    std::erase(sleepers_, &e);
    if (e.body) e.body->forceActivationState(DISABLE_DEACTIVATION);
}

void Rest::WakeAll() {
    for (auto& e : entries_) Wake(*e);
}

// The sleeping bodies whose bounds come within kWakeReach of the entry's bounds wake (only
// the sleepers are looked at: a level's build does not walk every collider for each one).
void Rest::WakeNear(const Entry& e) {
    if (!e.body) return;
    if (e.build.kind == Kind::Terrain) return WakeAll();
    if (sleepers_.empty()) return;
    const btVector3 reach(kWakeReach, kWakeReach, kWakeReach);
    btVector3 lo, hi;
    e.body->getCollisionShape()->getAabb(e.body->getWorldTransform(), lo, hi);
    lo -= reach;
    hi += reach;
    near_.assign(sleepers_.begin(), sleepers_.end());  // waking takes them off the list
    for (Entry* other : near_) {
        if (!other->body) continue;
        btVector3 olo, ohi;
        other->body->getCollisionShape()->getAabb(other->body->getWorldTransform(), olo, ohi);
        if (TestAabbAgainstAabb2(lo, hi, olo, ohi)) Wake(*other);
    }
}

void Rest::Forget(const Entry& e) { std::erase(sleepers_, &e); }

void Rest::Settle(Entry& e, Rigidbody& rb, bool askedNothing) {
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
void Rest::FallAsleep(Entry& e, Rigidbody& rb) {
    e.sleptWith = rb.wheels;
    if (!e.asleep) sleepers_.push_back(&e);
    e.asleep = true;
    e.body->setLinearVelocity({0, 0, 0});
    e.body->setAngularVelocity({0, 0, 0});
    e.body->forceActivationState(ISLAND_SLEEPING);
    rb.velocity = rb.angularVelocity = e.velocity = e.angularVelocity = {};
    for (Wheel& w : rb.wheels) w.forwardSpeed = w.sideSpeed = w.slip = 0;
}

}  // namespace engine::physics
