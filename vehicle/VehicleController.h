#pragma once
// The vehicle package: the controller component on every vehicle template and the
// package-wide choice of on-screen driving controls. Every request the game makes of the
// package is traced as a `vehicle` record.
//
// The controller drives a raycast vehicle: four engine::Wheel on the object's Rigidbody
// (all-wheel drive, the front pair steers). Before every physics step it reads the player's
// inputs (vehicle::PlayerInput) while it is enabled and its engine runs, and turns them into
// drive, brake and steering: full throttle pulls with `driveForce` until `enginePower` runs
// out, then with what the power gives, against the air (`airDrag`) and the ground's rolling
// resistance (engine::Wheel), and a governor holds it at `maxSpeed`; where the power runs
// short of that (loose sand, a heavier load) it tops out slower. Throttle against the motion brakes, and once
// (nearly) stopped, a negative throttle drives backwards up to `reverseSpeed`; with no
// throttle at walking pace the brakes hold (a parked vehicle does not creep, on a slope
// either). Steering narrows from `maxSteerAngle` at rest to `highSpeedSteerAngle` at top
// speed. In the air it damps its pitch and roll and turns itself upright; on the ground
// it is pressed down a little with speed. A vehicle in trouble is put back on its wheels:
// one that lies on its side or roof for `recoverAfter` seconds, one held on the throttle
// for `stuckAfter` seconds without getting a metre anywhere (pressed against something
// solid, or dug in), and one that has left the world (fallen below it, or in the air with
// no ground under it). Whoever the game named (SetRescue) puts it back; without one, it
// puts itself on the nearest point of its route (SetRoute).
//
// Its local frame: x right, y up, z forward; the origin is where the wheels touch the
// ground at full droop (so "0.5 above the ground" puts the tyres 0.5 above it).
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Physics.h"

namespace vehicle {

enum class MobileControllerKind { TouchButtons, SteeringWheel, Gyro, Joystick };

// Why a vehicle has to be put back: held without getting anywhere, on its roof or side, or
// out of the world.
enum class Trouble : std::uint8_t { Stuck, Flipped, Outside };

// "stuck", "flipped", "outside".
const char* TroubleName(Trouble why);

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
    // Tuning (authored per vehicle in the level scene; the mass and the centre of mass are
    // the Rigidbody's).
    float maxSpeed = 16.0f;            // m/s, the top speed at full throttle on flat ground
    float reverseSpeed = 5.0f;         // m/s
    float driveForce = 9000.0f;        // N at the wheels, all four together, at most
    float enginePower = 25000.0f;      // W at the wheels
    float airDrag = 4.5f;              // N per (m/s)² of speed (the air and the driveline's losses)
    float brakeForce = 14000.0f;       // N, all four together
    float grip = 1.0f;                 // tyre friction coefficient on a grip-1 surface
    float maxSteerAngle = 32.0f;       // degrees, at rest
    float highSpeedSteerAngle = 8.0f;  // degrees, at top speed
    float steerSpeed = 3.0f;           // radians per second the wheels turn
    float wheelRadius = 0.4f;          // m
    float suspensionLength = 0.3f;     // m of travel, the spring's unloaded length
    float suspensionFrequency = 1.8f;  // Hz, how stiff the springs are for the vehicle's mass
    float suspensionDamping = 0.45f;   // ratio of critical damping
    float trackWidth = 1.7f;           // m between left and right wheels
    float wheelBase = 2.6f;            // m between front and rear axles
    float recoverAfter = 3.0f;         // s on the roof or side before the vehicle is put back
    float stuckAfter = 5.0f;           // s on the throttle without getting anywhere before it is
    // Driving state the game sets.
    float fuelInput = 0.0f;            // 0..1: the throttle the controls give (the game zeroes it)
    bool startEngineOnAwake = true;

    void Awake() override;
    void Update() override;
    void FixedUpdate() override;
    void OnDisable() override;
    void OnTriggerEnter(engine::Collider& other) override;

    void StartEngine();  // starts the engine unless it is already running
    void KillEngine();   // stops the engine and zeroes the fuel input
    bool engineRunning() const { return engineRunning_; }
    void SetControllerEnabled(bool value);  // the component's enabled flag, as the game asks
    void SetKinematic(bool value);          // the rigid body's kinematic flag
    engine::Rigidbody* body() const;

    // The route the vehicle is put back on when it is recovered: points on the ground from
    // the start to the finish, in order (the level sets it when it spawns the vehicle).
    // Without a route, a recovered vehicle is put back upright where it is.
    void SetRoute(std::vector<engine::Vec3> points);
    const std::vector<engine::Vec3>& route() const { return route_; }
    // Puts the vehicle at rest with its wheels `height` above the ground at (x, z), heading
    // `headingDegrees` (0 along +z, 90 along +x). false when there is no ground there (it is
    // then put at y = 0 + height).
    bool PlaceAt(float x, float z, float headingDegrees, float height = 0.5f);
    // Puts the vehicle back on its wheels on the route (at the route point nearest to it,
    // facing along the route), at rest.
    void Recover();
    // Who puts the vehicle back when it is in trouble: returns true when it did. Without
    // one, or when it declines, the vehicle recovers itself (Recover).
    void SetRescue(std::function<bool(Trouble)> rescue) { rescue_ = std::move(rescue); }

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
        unsigned recoveries = 0; // counts the times the vehicle was put back on the route
        struct Wheel {
            engine::Vec3 position;  // world centre of the wheel
            float steer = 0;        // radians
            float spin = 0;         // radians, accumulated
            float radius = 0.4f;
            bool touching = false;
        } wheels[4];
    };
    const Telemetry& telemetry() const { return telemetry_; }
    // Heading in degrees, 0 along +z, 90 along +x, in [0, 360).
    float heading() const;

    static void Describe(engine::FieldTable<VehicleController>& t);

private:
    void SetUpWheels(engine::Rigidbody& rb) const;
    void Steer(float target, float dt);
    void Push(engine::Rigidbody& rb, float throttle, float brake, float dt);
    float DriveForceAt(float speed, float top) const;  // N at full throttle
    void HelpInTheAir(engine::Rigidbody& rb, int touching) const;
    void WatchForRecovery(const engine::Rigidbody& rb, float throttle, float dt);
    void InTrouble(Trouble why);
    void FillTelemetry(const engine::Rigidbody& rb, float throttle);
    void PlaceWheels(const engine::Rigidbody& rb);
    void StandStill();

    bool engineRunning_ = false;
    float steer_ = 0;          // radians, the front wheels' angle now
    // The object's rigid body as last looked up, and the component list it was found in.
    mutable engine::Rigidbody* body_ = nullptr;
    mutable std::uint64_t bodyFoundIn_ = ~std::uint64_t{0};
    bool parked_ = true;       // the brakes hold it (no throttle, stopped)
    float troubleTime_ = 0;    // s on the roof or side
    float stuckTime_ = 0;      // s on the throttle within a metre of stuckAt_
    engine::Vec3 stuckAt_;
    std::function<bool(Trouble)> rescue_;
    float airTime_ = 0;        // s with no wheel on the ground
    float fallSpeed_ = 0;      // m/s downwards when last in the air
    std::vector<engine::Vec3> route_;
    Telemetry telemetry_;
};

}  // namespace vehicle
