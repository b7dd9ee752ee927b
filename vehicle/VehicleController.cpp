#include "vehicle/VehicleController.h"

#include <string>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Trace.h"

namespace vehicle {

namespace {
MobileControllerKind currentKind = MobileControllerKind::TouchButtons;

void Emit(const char* op, engine::TraceFields extra = engine::TraceFields::object()) {
    engine::TraceFields f{{"op", op}};
    for (auto it = extra.begin(); it != extra.end(); ++it) f[it.key()] = it.value();
    engine::trace::Emit("vehicle", std::move(f));
}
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

void MobileControls::Set(MobileControllerKind kind) {
    currentKind = kind;
    engine::LogInfo(std::string("Mobile controller set to ") + KindName(kind));
    Emit("controls", {{"value", KindName(kind)}});
}

MobileControllerKind MobileControls::Current() { return currentKind; }
void MobileControls::Reset() { currentKind = MobileControllerKind::TouchButtons; }

void VehicleController::Awake() {
    // The template decides whether the engine is running when the vehicle appears; that is
    // package state, not a request of the game, so it is not traced.
    engineRunning_ = startEngineOnAwake;
}

void VehicleController::Update() {
    // The driving model: fuel input pushes the vehicle along its heading. A kinematic body
    // (a frozen vehicle) does not move.
    engine::Rigidbody* rb = body();
    if (!engineRunning_ || (rb && rb->isKinematic)) return;
    const float speed = maxSpeed * (fuelInput < 0 ? 0 : (fuelInput > 1 ? 1 : fuelInput));
    if (speed <= 0) return;
    auto& t = transform();
    t.SetPosition(t.position() + t.forward() * static_cast<float>(speed * engine::Time::deltaTime()));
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
}

}  // namespace vehicle
