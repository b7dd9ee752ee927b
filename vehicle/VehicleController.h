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

    // What the vehicle is doing, for the HUD, the sound and the renderer (read-only).
    struct Telemetry {
        float forwardSpeed = 0;  // m/s along the vehicle's forward axis, negative backwards
        float rpm = 0;           // engine revolutions per minute (idle when stopped)
        int gear = 1;            // 1.. forward gears, -1 reverse
        float throttle = 0;      // the throttle the engine is applying, -1..1
        float slip = 0;          // 0..1, how much the tyres slide
        float grip = 1;          // surface grip under the wheels (1 = a dirt track, less on sand)
        int wheelsTouching = 0;  // 0..4
        unsigned landings = 0;   // counts hard landings (for a thump)
        unsigned impacts = 0;    // counts solid hits (for a thump)
        struct Wheel {
            engine::Vec3 position;  // world centre of the wheel
            float steer = 0;        // radians
            float spin = 0;         // radians, accumulated
            float radius = 0.4f;
            bool touching = false;
        } wheels[4];
    };
    const Telemetry& telemetry() const { return telemetry_; }

    static void Describe(engine::FieldTable<VehicleController>& t) {
        t.Field("maxSpeed", &VehicleController::maxSpeed)
            .Field("fuelInput", &VehicleController::fuelInput)
            .Field("startEngineOnAwake", &VehicleController::startEngineOnAwake);
    }

private:
    bool engineRunning_ = false;
    Telemetry telemetry_;
};

}  // namespace vehicle
