#include "vehicle/VehicleController.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Log.h"
#include "engine/Trace.h"
#include "vehicle/DriveInput.h"

namespace vehicle {

void VehicleController::Describe(engine::FieldTable<VehicleController>& t) {
    t.Field("maxSpeed", &VehicleController::maxSpeed)
        .Field("reverseSpeed", &VehicleController::reverseSpeed)
        .Field("driveForce", &VehicleController::driveForce)
        .Field("enginePower", &VehicleController::enginePower)
        .Field("airDrag", &VehicleController::airDrag)
        .Field("brakeForce", &VehicleController::brakeForce)
        .Field("grip", &VehicleController::grip)
        .Field("maxSteerAngle", &VehicleController::maxSteerAngle)
        .Field("highSpeedSteerAngle", &VehicleController::highSpeedSteerAngle)
        .Field("steerSpeed", &VehicleController::steerSpeed)
        .Field("wheelRadius", &VehicleController::wheelRadius)
        .Field("suspensionLength", &VehicleController::suspensionLength)
        .Field("suspensionFrequency", &VehicleController::suspensionFrequency)
        .Field("suspensionDamping", &VehicleController::suspensionDamping)
        .Field("trackWidth", &VehicleController::trackWidth)
        .Field("wheelBase", &VehicleController::wheelBase)
        .Field("recoverAfter", &VehicleController::recoverAfter)
        .Field("stuckAfter", &VehicleController::stuckAfter)
        .Field("fuelInput", &VehicleController::fuelInput)
        .Field("startEngineOnAwake", &VehicleController::startEngineOnAwake);
}

namespace {
MobileControllerKind currentKind = MobileControllerKind::TouchButtons;

constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = kPi / 180.0f;
// Below this speed with no throttle the brakes hold the vehicle where it is.
constexpr float kParkSpeed = 0.8f;
// A throttle against the motion brakes until the vehicle is this slow; then it drives.
constexpr float kTurnAroundSpeed = 0.6f;
// The governor: the drive fades over this share of the top speed round it.
constexpr float kGovernorBand = 0.04f;
constexpr float kEngineBraking = 0.06f;       // of the weight, with the throttle released
constexpr float kDownforce = 1.2f;            // N per (m/s)^2 per tonne, all wheels down
constexpr float kFallLimit = -200.0f;         // below this the vehicle has left the world
constexpr float kLostAfter = 1.0f;            // s in the air with no ground below: off the world
constexpr float kLostDepth = 300.0f;          // m looked down for ground
constexpr float kStuckReach = 1.0f;           // m: held on the throttle and no further than this is stuck
constexpr int kGears = 5;
constexpr float kIdleRpm = 900, kTopRpm = 6200;

void Emit(const char* op, engine::TraceFields extra = engine::TraceFields::object()) {
    engine::TraceFields f{{"op", op}};
    for (auto it = extra.begin(); it != extra.end(); ++it) f[it.key()] = it.value();
    engine::trace::Emit("vehicle", std::move(f));
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

const char* KindName(MobileControllerKind kind) {
    switch (kind) {
        case MobileControllerKind::TouchButtons: return "touch";
        case MobileControllerKind::SteeringWheel: return "wheel";
        case MobileControllerKind::Gyro: return "gyro";
        case MobileControllerKind::Joystick: return "joystick";
    }
    return "touch";
}

const char* TroubleName(Trouble why) {
    switch (why) {
        case Trouble::Stuck: return "stuck";
        case Trouble::Flipped: return "flipped";
        case Trouble::Outside: return "outside";
    }
    return "stuck";
}

void MobileControls::Set(MobileControllerKind kind) {
    currentKind = kind;
    engine::LogInfo(std::string("Mobile controller set to ") + KindName(kind));
    Emit("controls", {{"value", KindName(kind)}});
}

MobileControllerKind MobileControls::Current() { return currentKind; }
void MobileControls::Reset() { currentKind = MobileControllerKind::TouchButtons; }

engine::Rigidbody* VehicleController::body() const {
    // Looked up again only when the component list changed (or the body found was destroyed
    // with its object).
    if (bodyFoundIn_ != gameObject().componentsVersion() || (body_ && body_->destroyed())) {
        body_ = GetComponent<engine::Rigidbody>();
        bodyFoundIn_ = gameObject().componentsVersion();
    }
    return body_;
}

void VehicleController::Awake() {
    // The template decides whether the engine is running when the vehicle appears; that is
    // package state, not a request of the game, so it is not traced.
    engineRunning_ = startEngineOnAwake;
    if (engine::Rigidbody* rb = body()) {
        SetUpWheels(*rb);
        PlaceWheels(*rb);
    }
}

void VehicleController::Update() {
    // The wheels follow the body also while it is frozen (the physics steps skip it then).
    if (const engine::Rigidbody* rb = body()) PlaceWheels(*rb);
}

void VehicleController::OnDisable() {
    // A disabled controller no longer drives: the wheels only roll and hold.
    if (engine::Rigidbody* rb = body())
        for (engine::Wheel& w : rb->wheels) {
            w.driveForce = 0;
            w.brakeForce = brakeForce * 0.25f;
        }
    telemetry_.throttle = 0;
}

void VehicleController::FixedUpdate() {
    engine::Rigidbody* rb = body();
    if (!rb) return;
    if (rb->isKinematic) return StandStill();
    const float dt = static_cast<float>(engine::Time::fixedDeltaTime());

    // 1. the inputs: the player's, while the engine runs
    const DriveInput input = engineRunning_ ? PlayerInput::Get() : DriveInput{};
    fuelInput = engineRunning_ ? std::fabs(input.throttle) : 0.0f;

    // 2. wheels, steering, drive and brakes
    SetUpWheels(*rb);
    const float speed = std::fabs(engine::Dot(rb->velocity, transform().forward()));
    const float limit = (maxSteerAngle + (highSpeedSteerAngle - maxSteerAngle) * Clamp01(speed / maxSpeed)) * kDegrees;
    Steer(input.steer * limit, dt);
    Push(*rb, input.throttle, input.brake, dt);

    // 3. help: pressed down on the ground, righted in the air, put back when stuck
    int touching = 0;
    for (const engine::Wheel& w : rb->wheels) touching += w.touching ? 1 : 0;
    HelpInTheAir(*rb, touching);
    WatchForRecovery(*rb, input.throttle, dt);

    // 4. what the HUD, the sound and the renderer read
    FillTelemetry(*rb, input.throttle);
}

void VehicleController::SetUpWheels(engine::Rigidbody& rb) const {
    // Springs sized for the vehicle's mass: a quarter of it on each wheel, bouncing at the
    // tuned frequency, damped at the tuned ratio.
    rb.wheels.resize(4);
    const float quarter = std::max(rb.mass.get(), 1.0f) * 0.25f;
    const float omega = 2 * kPi * std::max(suspensionFrequency, 0.1f);
    const float stiffness = quarter * omega * omega;
    const float damping = 2 * std::clamp(suspensionDamping, 0.0f, 2.0f) * std::sqrt(stiffness * quarter);
    const float x = trackWidth * 0.5f, z = wheelBase * 0.5f;
    const engine::Vec3 mounts[4] = {{-x, 0, z}, {x, 0, z}, {-x, 0, -z}, {x, 0, -z}};  // FL FR RL RR
    for (int i = 0; i < 4; ++i) {
        engine::Wheel& w = rb.wheels[static_cast<std::size_t>(i)];
        w.mount = {mounts[i].x, wheelRadius + suspensionLength, mounts[i].z};
        w.radius = wheelRadius;
        w.restLength = suspensionLength;
        w.stiffness = stiffness;
        w.damping = damping;
        w.grip = grip;
    }
}

void VehicleController::Steer(float target, float dt) {
    const float step = steerSpeed * dt;
    steer_ += std::clamp(target - steer_, -step, step);
}

float VehicleController::DriveForceAt(float speed, float top) const {
    if (top <= 0) return 0.0f;
    const float pull = std::min(driveForce, std::max(enginePower, 0.0f) / std::max(std::fabs(speed), 0.1f));
    return pull * Clamp01((top * (1 + kGovernorBand * 0.5f) - speed) / (top * kGovernorBand));
}

void VehicleController::Push(engine::Rigidbody& rb, float throttle, float brake, float dt) {
    (void)dt;
    const float weight = std::max(rb.mass.get(), 1.0f) * engine::Physics::kGravity;
    const float v = engine::Dot(rb.velocity, transform().forward());
    // The ground's rolling resistance is the wheels' own (engine::Wheel); here the engine,
    // the brakes and the air.
    float drive = 0, hold = 0;
    if (throttle > 0) {
        if (v < -kTurnAroundSpeed) hold += throttle * brakeForce;
        else drive = throttle * DriveForceAt(v, maxSpeed);
    } else if (throttle < 0) {
        if (v > kTurnAroundSpeed) hold += -throttle * brakeForce;
        else drive = throttle * DriveForceAt(-v, reverseSpeed);
    } else {
        hold += weight * kEngineBraking;
    }
    // Parked: with no throttle, once slow, the brakes hold it (stronger than any slope its
    // tyres can stand on) until the throttle comes back. Latched, so that the sway of
    // settling on its springs does not let it go.
    parked_ = throttle == 0 && (parked_ || std::fabs(v) < kParkSpeed);
    if (parked_) hold = std::max(hold, 2 * weight);
    hold += Clamp01(brake) * brakeForce;
    for (std::size_t i = 0; i < rb.wheels.size(); ++i) {
        engine::Wheel& w = rb.wheels[i];
        w.steer = i < 2 ? steer_ : 0.0f;
        w.driveForce = drive * 0.25f;
        w.brakeForce = hold * 0.25f;
    }
    // The air (and the driveline's losses), growing with the square of the speed.
    const float v2 = engine::Dot(rb.velocity, rb.velocity);
    if (v2 > 0 && airDrag > 0) rb.AddForce(rb.velocity * (-airDrag * std::sqrt(v2)));
}

void VehicleController::HelpInTheAir(engine::Rigidbody& rb, int touching) const {
    const float mass = std::max(rb.mass.get(), 1.0f);
    const engine::Vec3 up = transform().rotation().Rotate(engine::Vec3::up());
    if (touching == 4) {
        const float v2 = engine::Dot(rb.velocity, rb.velocity);
        rb.AddForce(up * (-kDownforce * mass * 0.001f * v2));
        return;
    }
    if (touching > 0) return;
    // In the air: pitch and roll die away and the vehicle turns back upright; its yaw is
    // left alone.
    const engine::Vec3 w = rb.angularVelocity;
    const engine::Vec3 spin = up * engine::Dot(w, up);
    const engine::Vec3 tumble = w - spin;
    const engine::Vec3 righting = engine::Cross(up, engine::Vec3::up());
    rb.AddTorque((righting * 4.0f - tumble * 1.5f) * mass);
}

void VehicleController::WatchForRecovery(const engine::Rigidbody& rb, float throttle, float dt) {
    // 1. Off the edge of the world: nothing below to land on (looked for only in the air).
    engine::RaycastHit below;
    const engine::Vec3 p = transform().position();
    const bool lost = p.y < kFallLimit ||
                      (airTime_ > kLostAfter && !engine::Physics::Raycast(p, {0, -1, 0}, kLostDepth, below, &gameObject()));
    if (lost) return InTrouble(Trouble::Outside);

    // 2. On its roof or side (rolled past 60 degrees), and not getting off it.
    const engine::Vec3 up = transform().rotation().Rotate(engine::Vec3::up());
    const bool upsideDown = up.y < 0.5f && engine::Length(rb.velocity) < 2.0f;
    troubleTime_ = upsideDown ? troubleTime_ + dt : 0.0f;
    if (troubleTime_ >= recoverAfter) return InTrouble(Trouble::Flipped);

    // 3. Held on the throttle without getting anywhere. Measured as ground covered rather
    //    than speed, so the shove and sway of pressing against a rock does not count as
    //    moving.
    const float dx = p.x - stuckAt_.x, dz = p.z - stuckAt_.z;
    if (std::fabs(throttle) <= 0.5f || dx * dx + dz * dz > kStuckReach * kStuckReach) {
        stuckAt_ = p;
        stuckTime_ = 0;
    } else {
        stuckTime_ += dt;
    }
    if (stuckTime_ >= stuckAfter) InTrouble(Trouble::Stuck);
}

void VehicleController::InTrouble(Trouble why) {
    if (rescue_ && rescue_(why)) {
        ++telemetry_.recoveries;
        return;
    }
    Recover();
}

void VehicleController::FillTelemetry(const engine::Rigidbody& rb, float throttle) {
    Telemetry& t = telemetry_;
    t.forwardSpeed = engine::Dot(rb.velocity, transform().forward());
    t.throttle = engineRunning_ ? throttle : 0.0f;
    t.wheelsTouching = 0;
    float slip = 0, surface = 0;
    for (const engine::Wheel& w : rb.wheels) {
        if (!w.touching) continue;
        ++t.wheelsTouching;
        slip = std::max(slip, w.slip);
        surface += w.surfaceGrip;
    }
    t.slip = slip;
    t.grip = t.wheelsTouching ? surface / static_cast<float>(t.wheelsTouching) : t.grip;

    // A simple gearbox: the forward speed range in equal bands.
    const float s = std::fabs(t.forwardSpeed);
    const float band = std::max(maxSpeed, 1.0f) / kGears;
    if (t.forwardSpeed < -0.3f && throttle < 0) {
        t.gear = -1;
        t.rpm = kIdleRpm + (kTopRpm - kIdleRpm) * Clamp01(s / std::max(reverseSpeed, 1.0f));
    } else {
        t.gear = std::clamp(1 + static_cast<int>(s / band), 1, kGears);
        const float within = Clamp01((s - band * static_cast<float>(t.gear - 1)) / band);
        t.rpm = kIdleRpm + (kTopRpm - kIdleRpm) * (0.35f * Clamp01(std::fabs(throttle)) * (t.gear == 1 ? 1.0f : 0.4f) +
                                                   within * 0.65f);
    }
    if (!engineRunning_) t.rpm = 0;

    // Hard landings: back on the ground after a while in the air, coming down fast.
    if (t.wheelsTouching == 0) {
        airTime_ += static_cast<float>(engine::Time::fixedDeltaTime());
        fallSpeed_ = std::max(fallSpeed_, -rb.velocity.y);
    } else {
        if (airTime_ > 0.25f && fallSpeed_ > 2.5f) ++t.landings;
        airTime_ = 0;
        fallSpeed_ = 0;
    }
    PlaceWheels(rb);
}

void VehicleController::PlaceWheels(const engine::Rigidbody& rb) {
    const engine::Vec3 p = transform().position();
    const engine::Quat q = transform().rotation();
    const engine::Vec3 up = q.Rotate(engine::Vec3::up());
    for (std::size_t i = 0; i < 4 && i < rb.wheels.size(); ++i) {
        const engine::Wheel& w = rb.wheels[i];
        Telemetry::Wheel& out = telemetry_.wheels[i];
        out.position = p + q.Rotate(w.mount) - up * w.length;
        out.steer = w.steer;
        out.spin = w.spin;
        out.radius = w.radius;
        out.touching = w.touching;
    }
}

void VehicleController::OnTriggerEnter(engine::Collider& other) {
    if (!other.isTrigger) ++telemetry_.impacts;
}

float VehicleController::heading() const {
    const engine::Vec3 f = transform().forward();
    float deg = std::atan2(f.x, f.z) / kDegrees;
    if (deg < 0) deg += 360.0f;
    if (deg >= 360.0f) deg -= 360.0f;
    return deg;
}

void VehicleController::SetRoute(std::vector<engine::Vec3> points) { route_ = std::move(points); }

bool VehicleController::PlaceAt(float x, float z, float headingDegrees, float height) {
    // The ground there: the first solid thing below, from high above (the vehicle itself
    // is not ground).
    engine::RaycastHit hit;
    const bool ground = engine::Physics::Raycast({x, 10000.0f, z}, {0, -1, 0}, 20000.0f, hit, &gameObject());
    const float y = (ground ? hit.point.y : 0.0f) + height;
    // Heading as asked, tilted to lie along the ground there, so it lands on all four.
    engine::Quat q = engine::Quat::AxisAngle(engine::Vec3::up(), headingDegrees * kDegrees);
    if (ground && hit.normal.y > 0.3f) {
        const engine::Vec3 axis = engine::Cross(engine::Vec3::up(), hit.normal);
        const float s = engine::Length(axis);
        if (s > 1e-5f) q = engine::Quat::AxisAngle(axis * (1.0f / s), std::asin(std::min(s, 1.0f))) * q;
    }
    transform().SetPositionAndRotation({x, y, z}, q);
    if (engine::Rigidbody* rb = body()) {
        rb->velocity = rb->angularVelocity = {};
        for (engine::Wheel& w : rb->wheels) {
            w.touching = false;
            w.length = w.restLength;
        }
    }
    steer_ = 0;
    parked_ = true;
    troubleTime_ = airTime_ = fallSpeed_ = stuckTime_ = 0;
    stuckAt_ = transform().position();
    return ground;
}

void VehicleController::Recover() {
    const engine::Vec3 p = transform().position();
    float headingDeg = heading();
    engine::Vec3 at = p;
    if (route_.size() == 1) at = route_[0];
    if (route_.size() >= 2) {
        // The nearest point on the route's segments, on the ground plane.
        float best = std::numeric_limits<float>::max();
        for (std::size_t i = 0; i + 1 < route_.size(); ++i) {
            const engine::Vec3 a = route_[i], b = route_[i + 1];
            const float dx = b.x - a.x, dz = b.z - a.z, len2 = dx * dx + dz * dz;
            const float u = len2 > 0 ? Clamp01(((p.x - a.x) * dx + (p.z - a.z) * dz) / len2) : 0.0f;
            const engine::Vec3 q{a.x + dx * u, 0, a.z + dz * u};
            const float d2 = (q.x - p.x) * (q.x - p.x) + (q.z - p.z) * (q.z - p.z);
            if (d2 < best && len2 > 0) {
                best = d2;
                at = q;
                headingDeg = std::atan2(dx, dz) / kDegrees;
            }
        }
    }
    PlaceAt(at.x, at.z, headingDeg);
    ++telemetry_.recoveries;
}

void VehicleController::StartEngine() {
    Emit("engine-start");
    engineRunning_ = true;
}

void VehicleController::KillEngine() {
    Emit("engine-stop");
    engineRunning_ = false;
    fuelInput = 0;
}

void VehicleController::SetControllerEnabled(bool value) {
    Emit("enabled", {{"value", value}});
    SetEnabled(value);
}

void VehicleController::SetKinematic(bool value) {
    Emit("kinematic", {{"value", value}});
    if (auto* rb = body()) rb->isKinematic = value;
    if (value) StandStill();
}

void VehicleController::StandStill() {
    // Frozen: it stops dead where it is, and what the HUD and the sound read says so.
    if (engine::Rigidbody* rb = body()) rb->velocity = rb->angularVelocity = {};
    telemetry_.forwardSpeed = telemetry_.throttle = telemetry_.slip = 0;
    telemetry_.gear = 1;
    telemetry_.rpm = engineRunning_ ? kIdleRpm : 0.0f;
    fuelInput = 0;
}

}  // namespace vehicle
