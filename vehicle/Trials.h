#pragma once
// The vehicle on the test track: one vehicle, alone on wide flat ground, put through four
// drives whose figures the showroom's bars are made from (so that the bars rank the
// vehicles as they really drive):
//
//   acceleration  full throttle from rest: the seconds to kTrialSpeed
//   top speed     the fastest it goes on full throttle within kTopSpeedSeconds
//   cornering     on full lock at kTurnSpeed (held with the throttle): the sideways
//                 acceleration it keeps up, speed times turn rate, over the last seconds
//   stopping      full brake from kTrialSpeed: the metres it takes to stand still
//
// Every drive starts from rest at the same place; the same vehicle gives the same figures.
#include <functional>
#include <string>

#include "engine/Engine.h"
#include "vehicle/VehicleController.h"

namespace vehicle {

inline constexpr float kTrialSpeed = 12.0f;       // m/s: the acceleration's goal, the braking's start
inline constexpr float kTurnSpeed = 10.0f;        // m/s held through the turn
inline constexpr float kTopSpeedSeconds = 30.0f;  // of full throttle

struct TrialFigures {
    float acceleration = 0;  // s from rest to kTrialSpeed (kTopSpeedSeconds when it never gets there)
    float topSpeed = 0;      // m/s
    float cornering = 0;     // m/s² sideways on full lock
    float stopping = 0;      // m from kTrialSpeed to rest
};

// Builds the vehicle: adds it (an object with a VehicleController and its Rigidbody) to
// the scene being built. false (with `error` set) when it cannot.
using TrialVehicle = std::function<bool(engine::Engine&, engine::Scene&, std::string& error)>;

struct TrialResult {
    bool ok = false;
    std::string error;
    TrialFigures figures;
};

// Runs the four drives in an engine of its own (one engine runs at a time: none may be
// running when this is called).
TrialResult RunTrials(const TrialVehicle& build);

}  // namespace vehicle
