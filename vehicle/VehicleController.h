#pragma once
// The vehicle package: the controller component on every vehicle template and the
// package-wide choice of on-screen driving controls. Every request the game makes of the
// package is traced as a `vehicle` record.
#include "engine/Fields.h"
#include "engine/Object.h"
#include "engine/Physics.h"

namespace vehicle {

enum class MobileControllerKind { TouchButtons, SteeringWheel, Gyro, Joystick };

// "touch", "wheel", "gyro", "joystick".
const char* KindName(MobileControllerKind kind);

// The package-wide controls setting (one for the whole process).
struct MobileControls {
    // Switches the on-screen controls; writes a log line and a trace record.
    static void Set(MobileControllerKind kind);
    static MobileControllerKind Current();
    static void Reset();  // the process ends
};

class VehicleController : public engine::Component {
    DUSTLINE_COMPONENT(VehicleController)
public:
    float maxSpeed = 12.0f;  // units per second at full fuel input
    float fuelInput = 0.0f;  // 0..1, set by the driving controls (or the game)
    bool startEngineOnAwake = true;

    void Awake() override;
    void Update() override;

    void StartEngine();  // starts the engine unless it is already running
    void KillEngine();   // stops the engine and zeroes the fuel input
    bool engineRunning() const { return engineRunning_; }
    void SetControllerEnabled(bool value);  // the component's enabled flag, as the game asks
    void SetKinematic(bool value);          // the rigid body's kinematic flag
    engine::Rigidbody* body() const { return GetComponent<engine::Rigidbody>(); }

    static void Describe(engine::FieldTable<VehicleController>& t) {
        t.Field("maxSpeed", &VehicleController::maxSpeed)
            .Field("fuelInput", &VehicleController::fuelInput)
            .Field("startEngineOnAwake", &VehicleController::startEngineOnAwake);
    }

private:
    bool engineRunning_ = false;
};

}  // namespace vehicle
