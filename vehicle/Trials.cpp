#include "vehicle/Trials.h"

#include <algorithm>
#include <cmath>

#include "engine/Fields.h"
#include "engine/Physics.h"
#include "vehicle/DriveInput.h"

namespace vehicle {

namespace {

constexpr double kFrame = 1.0 / 60;
constexpr float kGroundSize = 4000;   // m square: room for half a minute at any top speed
constexpr float kStart = -1500;       // z of every start, heading along +z
constexpr float kSettle = 1.0f;       // s on its springs before each drive
constexpr float kTurnFor = 8.0f;      // s on full lock
constexpr float kTurnMeasured = 4.0f; // the last seconds of it that count
constexpr float kStopLimit = 20.0f;   // s of braking at most
constexpr float kPi = 3.14159265358979f;

// The vehicle on the track, between drives.
class Track {
public:
    Track(engine::Engine& engine, VehicleController& car) : engine_(engine), car_(car) {}

    void Start() {
        PlayerInput::Reset();
        car_.PlaceAt(0, kStart, 0);
        Run(kSettle);
    }
    void Hold(float throttle, float steer = 0, float brake = 0) { PlayerInput::Set({throttle, steer, brake}); }
    void Frame() { engine_.Step(); }
    void Run(double seconds) {
        const double end = engine_.time() + seconds;
        while (engine_.time() < end - 1e-6) engine_.Step();
    }
    float speed() const { return car_.telemetry().forwardSpeed; }
    float groundSpeed() const {
        const engine::Rigidbody* rb = car_.body();
        return rb ? std::hypot(rb->velocity.x, rb->velocity.z) : 0.0f;
    }
    float heading() const { return car_.heading() * kPi / 180.0f; }
    engine::Vec3 position() const { return car_.transform().position(); }

private:
    engine::Engine& engine_;
    VehicleController& car_;
};

// Full throttle from rest: the time to the trial speed and the best speed in the time.
void Accelerate(Track& track, TrialFigures& out) {
    track.Start();
    track.Hold(1);
    float t = 0, best = 0;
    out.acceleration = kTopSpeedSeconds;
    for (; t < kTopSpeedSeconds; t += static_cast<float>(kFrame)) {
        track.Frame();
        best = std::max(best, track.speed());
        if (track.speed() >= kTrialSpeed && out.acceleration == kTopSpeedSeconds) out.acceleration = t + static_cast<float>(kFrame);
    }
    out.topSpeed = best;
}

// Up to the turn speed, then full lock with the throttle holding the speed: speed times
// turn rate once the turn has settled.
void Corner(Track& track, TrialFigures& out) {
    track.Start();
    track.Hold(1);
    for (float t = 0; t < kTopSpeedSeconds && track.speed() < kTurnSpeed; t += static_cast<float>(kFrame)) track.Frame();
    float turned = 0, speeds = 0, measured = 0;
    float last = track.heading();
    for (float t = 0; t < kTurnFor; t += static_cast<float>(kFrame)) {
        const float error = kTurnSpeed - track.groundSpeed();
        track.Hold(std::clamp(0.5f * error, 0.0f, 1.0f), 1, std::clamp(-0.5f * error, 0.0f, 1.0f));
        track.Frame();
        float step = track.heading() - last;
        if (step > kPi) step -= 2 * kPi;
        if (step < -kPi) step += 2 * kPi;
        last = track.heading();
        if (t >= kTurnFor - kTurnMeasured) {
            turned += step;
            speeds += track.groundSpeed();
            measured += 1;
        }
    }
    const float rate = std::fabs(turned) / kTurnMeasured;
    out.cornering = measured > 0 ? rate * speeds / measured : 0.0f;
}

// Up to the trial speed, then full brake: the distance to a standstill.
void Stop(Track& track, TrialFigures& out) {
    track.Start();
    track.Hold(1);
    for (float t = 0; t < kTopSpeedSeconds && track.speed() < kTrialSpeed; t += static_cast<float>(kFrame)) track.Frame();
    const engine::Vec3 from = track.position();
    track.Hold(0, 0, 1);
    for (float t = 0; t < kStopLimit && track.groundSpeed() > 0.05f; t += static_cast<float>(kFrame)) track.Frame();
    const engine::Vec3 to = track.position();
    out.stopping = std::hypot(to.x - from.x, to.z - from.z);
}

}  // namespace

TrialResult RunTrials(const TrialVehicle& build) {
    TrialResult result;
    engine::RegisterEngineComponents();
    engine::EngineConfig config;
    bool built = false;
    config.buildScenes = {[&](engine::Engine& e, engine::Scene& scene) {
        e.CreateObject("Ground").AddComponent<engine::Terrain>().size = kGroundSize;
        built = build(e, scene, result.error);
        return built;
    }};
    engine::Engine engine(std::move(config));
    if (!engine.Launch() || !built) {
        if (result.error.empty()) result.error = "the vehicle could not be built";
        return result;
    }
    VehicleController* car = nullptr;
    engine.ForEachObject([&](engine::GameObject& o) {
        if (!car) car = o.GetComponent<VehicleController>();
    });
    if (!car || !car->body()) {
        result.error = "no vehicle with a rigid body was built";
        return result;
    }

    Track track(engine, *car);
    Accelerate(track, result.figures);
    Corner(track, result.figures);
    Stop(track, result.figures);
    PlayerInput::Reset();
    result.ok = true;
    return result;
}

}  // namespace vehicle
