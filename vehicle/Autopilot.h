#pragma once
// The game's own driver. It reads the level's route and the obstacles on it and writes the
// same driving inputs a player does: pure pursuit on a drive line (the centre line, moved
// aside smoothly round each obstacle towards the side with room), with a lookahead that
// grows with speed; a target speed from the drive line's bends (v = sqrt(a / curvature)),
// its crests and its drops; and backing up when the vehicle is stuck or faces the wrong way.
// It drives each vehicle to what that vehicle can do: up to its top speed, and its bends and
// braking within its tyres' grip on the surface under them.
#include <cstddef>
#include <vector>

#include "engine/Math.h"
#include "vehicle/DriveInput.h"
#include "vehicle/Route.h"

namespace vehicle {

struct AutopilotSettings {
    float wheelbase = 2.6f;      // metres between the axles
    float maxSteer = 0.55f;      // radians of wheel angle at full steering input
    float lateralAccel = 4.5f;   // m/s² the driver allows in a bend
    float crestAccel = 5.0f;     // m/s² of "lift" it allows over a crest (gravity keeps 9.8)
    float braking = 4.0f;        // m/s² it plans to brake with
    float topSpeed = 25;         // m/s it never aims above (for a vehicle that gives none)
    float topSpeedShare = 0.95f; // of the vehicle's own top speed it aims at, at most
    float vehicleHalfWidth = 1.2f;
    float clearance = 0.9f;      // metres kept between the vehicle's side and an obstacle
};

// What the driver knows of its vehicle at a step.
struct VehicleSense {
    engine::Vec3 position;
    engine::Vec3 forward;  // unit, the vehicle's nose
    float speed = 0;       // m/s along the nose, negative backwards
    float grip = 1;        // the surface's grip under the wheels (less on sand)
    float maxSteer = 0;    // radians of wheel angle full steering gives now (0: the settings')
    float wheelbase = 0;   // metres (0: the settings')
    float topSpeed = 0;    // m/s the vehicle reaches on the flat (0: the settings')
    float tyreGrip = 1;    // the tyres' own friction (1: an ordinary tyre; the surface's comes on top)
};

class Autopilot {
public:
    explicit Autopilot(AutopilotSettings settings = {}) : settings_(settings) {}

    // The inputs for the next `dt` seconds.
    DriveInput Drive(const Route& route, const VehicleSense& vehicle, float dt);

    // The drive line's offset from the centre line at s: 0, or the side an obstacle is
    // passed on, eased in before it and out after it.
    float LineOffset(const Route& route, float s) const;
    // The speed the driver aims for at s (before braking for what is further ahead).
    float SpeedLimitAt(const Route& route, float s) const;

    float progress() const { return s_; }  // metres along the route, -1 before the first step
    bool reversing() const { return reverseFor_ > 0; }

    // The process-wide switch: whether the driver has the player's controls.
    static void Engage(bool on);
    static bool Engaged();

private:
    // What a metre of the drive line asks of the speed: its bend (the limit then depends on
    // the grip) and any other cap (a crest, a drop).
    struct Stretch {
        float bend = 0;
        float cap = 1e9f;
    };
    float PassOffset(const Route& route, const RouteObstacle& o) const;
    Stretch StretchAt(const Route& route, float s) const;
    float Limit(const Stretch& stretch) const;
    const Stretch& CachedStretch(const Route& route, float s);

    AutopilotSettings settings_;
    float s_ = -1;
    float stuckFor_ = 0;    // seconds of asking for speed and not moving
    float reverseFor_ = 0;  // seconds left of backing up
    float reverseSteer_ = 0;
    float lastThrottle_ = 0;
    float grip_ = 1;        // the tyres' and the surface's together
    float topSpeed_ = 25;
    const Route* stretchesOf_ = nullptr;
    float stretchesLength_ = -1;
    std::size_t stretchesObstacles_ = 0;
    std::vector<Stretch> stretches_;
};

}  // namespace vehicle
