#include "engine/physics/WheelModel.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/Contacts.h"
#include "engine/physics/Ground.h"
#include "engine/physics/Rest.h"

namespace engine::physics {

namespace {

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

}  // namespace

// Every awake dynamic body in the world's order; a sleeping one's asked forces go unused.
void WheelModel::updateAction(btCollisionWorld*, btScalar dt) {
    for (Entry* e : bodies_) {
        if (e->build.kinematic || !e->live()) continue;
        if (e->asleep) {
            Rest::DropForces(*e);
            continue;
        }
        PushBody(*e, dt);
    }
}

// The body's wheels, then the forces its code asked for.
void WheelModel::PushBody(Entry& e, float dt) {
    Rigidbody* rb = e.rigidbody();
    if (!rb) return;
    e.askedNothing = Rest::AsksNothing(*rb);
    btRigidBody& body = *e.body;
    if (!rb->wheels.empty()) PushWheels(e, *rb, dt);
    Vec3& force = Asked::Force(*rb);
    Vec3& torque = Asked::Torque(*rb);
    if (force.x != 0 || force.y != 0 || force.z != 0) body.applyCentralForce(Bt(force));
    if (torque.x != 0 || torque.y != 0 || torque.z != 0) body.applyTorque(Bt(torque));
    for (auto& pf : Asked::PointForces(*rb)) body.applyForce(Bt(pf.force), Bt(pf.point) - body.getCenterOfMassPosition());
    force = torque = {};
    Asked::PointForces(*rb).clear();
}

// The raycast wheels of one body (see engine::Wheel).
void WheelModel::PushWheels(Entry& e, Rigidbody& rb, float dt) {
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
    wheelGround_.assign(rb.wheels.size(), nullptr);
    for (std::size_t i = 0; i < rb.wheels.size(); ++i) {
        Wheel& w = rb.wheels[i];
        const Vec3 mount = position + rotation.Rotate(w.mount);
        const float reach = w.restLength + w.radius;
        RaycastHit hit;
        const float before = w.length;
        const bool wasTouching = w.touching;
        Entry* ground = nullptr;
        w.touching = rays_.Cast(mount, up * -1.0f, reach, hit, e.object, &ground);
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
            contacts_.WheelStandsOn(e, *ground);
            wheelGround_[i] = ground;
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
        if (Entry* under = wheelGround_[i]; under && under->body && under->build.kind == Kind::Body &&
                                            !under->build.kinematic && under->body->getInvMass() > 0) {
            rest_.Wake(*under);
            under->body->applyForce(-Bt(pressed + across * side),
                                    Bt(w.contactPoint) - under->body->getCenterOfMassPosition());
        }
    }
}

}  // namespace engine::physics
